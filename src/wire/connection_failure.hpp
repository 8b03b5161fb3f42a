#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

namespace lupre::wire {

// Logs why a connection ends early ("http: read from 1.2.3.4:5678: <reason>"), unless the
// reason is one that every busy server meets all day: the peer closed or reset the connection,
// or the service closed it itself while an operation was pending. Lines for those would bury
// the ones that say something (a TLS record that does not decrypt, a system short of memory).
void logFailure(std::string_view protocol, const boost::system::error_code& code,
                std::string_view what, const std::string& remoteAddr);

}  // namespace lupre::wire
