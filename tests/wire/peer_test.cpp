#include "protocol/peer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace lupre;

namespace {

const http::TrustedProxies proxies = http::parseTrustedProxies("127.0.0.1").value();

struct Case {
  std::string what;
  std::string peer;
  bool peerTls;
  bool trusted;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string remoteAddr;
  bool tls;
  std::string host;
};

// The proxy's fields count only for a peer that the listener found to be one; a part they do not
// tell stays the connection's own.
TEST(RequestSource, IsTheConnectionsUnlessATrustedProxyTellsIt) {
  const std::vector<std::pair<std::string, std::string>> forwarded = {
      {"X-Forwarded-For", "192.0.2.7"},
      {"X-Forwarded-Proto", "https"},
      {"X-Forwarded-Host", "box"}};
  const Case cases[] = {
      {"no proxy", "192.0.2.9:5000", false, false, {}, "192.0.2.9:5000", false, "pc:8080"},
      {"no proxy, with fields", "192.0.2.9:5000", false, false, forwarded, "192.0.2.9:5000", false,
       "pc:8080"},
      {"over TLS", "[2001:db8::9]:5000", true, false, forwarded, "[2001:db8::9]:5000", true,
       "pc:8080"},
      {"a trusted proxy", "127.0.0.1:5000", false, true, forwarded, "192.0.2.7", true, "box"},
      {"a trusted proxy that tells the client only",
       "127.0.0.1:5000",
       true,
       true,
       {{"X-Forwarded-For", "192.0.2.7"}},
       "192.0.2.7",
       true,
       "pc:8080"},
      {"a trusted proxy with no fields",
       "127.0.0.1:5000",
       false,
       true,
       {},
       "127.0.0.1:5000",
       false,
       "pc:8080"},
      {"a trusted proxy's malformed fields",
       "127.0.0.1:5000",
       false,
       true,
       {{"X-Forwarded-For", "nobody"},
        {"X-Forwarded-Proto", "gopher"},
        {"X-Forwarded-Host", "a b"}},
       "127.0.0.1:5000",
       false,
       "pc:8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::Request request;
    for (const auto& [name, value] : c.fields) {
      request.headers.add(name, value);
    }
    protocol::setRequestSource(request, {c.peer, c.peerTls, c.trusted ? &proxies : nullptr},
                               "pc:8080");
    EXPECT_EQ(request.remoteAddr, c.remoteAddr);
    EXPECT_EQ(request.tls, c.tls);
    EXPECT_EQ(request.host, c.host);
  }
}

}  // namespace
