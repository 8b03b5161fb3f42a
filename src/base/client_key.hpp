#pragma once

#include <string>
#include <string_view>

namespace lupre::base {

// One client, as the lock-out counts its failed logins and the server its connections, from the
// peer address as the server reports it ("1.2.3.4:5678", "[2001:db8::1%eth0]:5678"): the dotted
// address for an IPv4 peer, also when it came through an IPv4-mapped IPv6 address; the /64 prefix
// ("2001:db8::/64") for any other IPv6 peer, since one IPv6 host usually holds a whole /64 and
// could otherwise dodge the count by changing addresses. An address that is neither gives the text
// before its first ":".
std::string clientKey(std::string_view remoteAddr);

}  // namespace lupre::base
