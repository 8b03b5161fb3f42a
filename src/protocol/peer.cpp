/*
 * Fills in a request's source from the connection first, then lets a trusted proxy's forwarding
 * fields replace it value by value.
 */
#include "protocol/peer.hpp"

#include "http/forwarding.hpp"

namespace lupre::protocol {

void setRequestSource(http::Request& request, const Peer& peer, std::string_view host) {
  request.remoteAddr = peer.address;
  request.tls = peer.tls;
  request.host = host;
  if (peer.proxies == nullptr) {
    return;
  }
  http::Forwarding forwarding = http::readForwarding(request.headers, *peer.proxies);
  // A value that `forwarding` lacks leaves the one set above in place.
  if (forwarding.client) {
    request.remoteAddr = std::move(*forwarding.client);
  }
  if (forwarding.tls) {
    request.tls = *forwarding.tls;
  }
  if (forwarding.host) {
    request.host = std::move(*forwarding.host);
  }
}

}  // namespace lupre::protocol
