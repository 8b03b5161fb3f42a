#pragma once

#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/trusted_proxies.hpp"

namespace lupre::protocol {

// The other end of a connection, as the listener found it when it accepted.
struct Peer {
  std::string address;  // "1.2.3.4:5678" or "[2001:db8::1]:5678" (net/remote_address.hpp)
  bool tls = false;
  // All the trusted proxies when the peer is one of them; null otherwise, and then no
  // forwarding field counts.
  const http::TrustedProxies* proxies = nullptr;
};

// Tells the request where it comes from: the peer's address, its transport and `host` (what
// the request names as its host), unless the peer is a trusted proxy whose forwarding fields
// tell them instead. The one step where both protocols fill these in, so that a handler reads
// the client's own whether a proxy stands between or not.
void setRequestSource(http::Request& request, const Peer& peer, std::string_view host);

}  // namespace lupre::protocol
