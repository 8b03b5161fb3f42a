#pragma once

#include <optional>
#include <string>

#include "http/headers.hpp"
#include "http/trusted_proxies.hpp"

namespace lupre::http {

// What the forwarding fields of a request that a trusted proxy passed on say about the client;
// a part the fields do not tell, or tell in a malformed way, is absent.
struct Forwarding {
  // The client: "192.0.2.7", "[2001:db8::7]" (an IPv4-mapped address as its IPv4 address), or
  // what stands for one that the proxy hides: "_hidden", "unknown". No port.
  std::optional<std::string> client;
  std::optional<bool> tls;          // whether the client asked by https
  std::optional<std::string> host;  // the host, and port, the client asked for
};

// Reads "Forwarded" (RFC 7239: for=, proto=, host=; quoted values, "[IPv6]", ports, obfuscated
// identifiers, several fields and comma lists) and "X-Forwarded-For", "-Proto", "-Host". The
// client is the right-most address that is not itself one of `proxies`: each proxy adds the
// address it was reached from to the end, and only what the trusted ones added is sure; the
// left-most when all are trusted. Where both fields name the client they must agree: a proxy
// that sets one passes the other on as the client sent it. Proto and host come from the same
// "Forwarded" element as the client, else from one single X-Forwarded-Proto and -Host value.
Forwarding readForwarding(const Headers& headers, const TrustedProxies& proxies);

}  // namespace lupre::http
