/*
 * Runs readForwarding on sets of header fields and checks the client, the scheme and the host that
 * it derives from Forwarded and the X-Forwarded-* fields. One table holds the cases, and a single
 * loop turns each row into headers and compares the three results. The chain of addresses is read
 * from the right, because a client can write what it likes at the left end, while the trusted
 * proxies add their entries at the right. A value that cannot be read gives no result of its own
 * instead of a guess.
 */
#include "http/forwarding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace lupre;

namespace {

// The proxies of these cases: the one in front of the service and those before it.
const http::TrustedProxies proxies =
    http::parseTrustedProxies("10.0.0.0/8, 2001:db8:f::/48").value();

// An unset client, tls or host means that readForwarding must report nothing for it. For tls that
// differs from false: http gives false, while a missing or unusable scheme gives nullopt. The last
// two members default to unset so that rows about the client alone can leave them out.
struct Case {
  std::string what;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> client;
  std::optional<bool> tls = std::nullopt;
  std::optional<std::string> host = std::nullopt;
};

const std::optional<std::string> none;

TEST(Forwarding, TheClientIsTheRightMostAddressThatNoTrustedProxyHas) {
  const Case cases[] = {
      {"no fields", {}, none},
      {"one address", {{"X-Forwarded-For", "192.0.2.7"}}, "192.0.2.7"},
      {"what the client wrote stays left of its own address",
       {{"X-Forwarded-For", "203.0.113.9, 192.0.2.7"}},
       "192.0.2.7"},
      {"a chain of trusted proxies",
       {{"X-Forwarded-For", "203.0.113.9, 192.0.2.7, 10.1.1.1, 10.2.2.2"}},
       "192.0.2.7"},
      {"several fields are one list",
       {{"X-Forwarded-For", "203.0.113.9"}, {"X-Forwarded-For", "192.0.2.7,10.1.1.1"}},
       "192.0.2.7"},
      {"only trusted proxies: the left-most",
       {{"X-Forwarded-For", "10.3.3.3, 10.1.1.1"}},
       "10.3.3.3"},
      {"blanks, tabs and empty items", {{"X-Forwarded-For", " ,\t192.0.2.7 ,, "}}, "192.0.2.7"},
      {"IPv6 bare", {{"X-Forwarded-For", "2001:DB8::7"}}, "[2001:db8::7]"},
      {"IPv6 in brackets with a port",
       {{"X-Forwarded-For", "[2001:db8::7]:4711"}},
       "[2001:db8::7]"},
      {"IPv4 with a port", {{"X-Forwarded-For", "192.0.2.7:4711"}}, "192.0.2.7"},
      {"IPv4-mapped IPv6", {{"X-Forwarded-For", "::ffff:192.0.2.7"}}, "192.0.2.7"},
      {"a trusted IPv6 proxy", {{"X-Forwarded-For", "192.0.2.7, 2001:db8:f::1"}}, "192.0.2.7"},
      {"a mapped trusted proxy", {{"X-Forwarded-For", "192.0.2.7, ::ffff:10.1.1.1"}}, "192.0.2.7"},
      {"garbage where the proxies wrote", {{"X-Forwarded-For", "192.0.2.7, nonsense"}}, none},
      {"garbage behind a trusted proxy", {{"X-Forwarded-For", "bad, 10.1.1.1"}}, none},
      {"garbage the client wrote, left of its address",
       {{"X-Forwarded-For", "<script>, 192.0.2.7"}},
       "192.0.2.7"},
      {"unknown is no address", {{"X-Forwarded-For", "unknown"}}, none},
      {"a short dotted form", {{"X-Forwarded-For", "127.1"}}, none},
      {"a leading zero", {{"X-Forwarded-For", "192.0.2.07"}}, none},
      {"a zone", {{"X-Forwarded-For", "fe80::1%eth0"}}, none},
      {"a port that is none", {{"X-Forwarded-For", "192.0.2.7:99999"}}, none},
      {"an empty field", {{"X-Forwarded-For", ""}}, none},

      {"Forwarded, one element", {{"Forwarded", "for=192.0.2.7"}}, "192.0.2.7"},
      {"Forwarded, names in any case",
       {{"Forwarded", "For=192.0.2.7;PROTO=https"}},
       "192.0.2.7",
       true},
      {"Forwarded, quoted with a port", {{"Forwarded", R"(for="192.0.2.7:4711")"}}, "192.0.2.7"},
      {"Forwarded, IPv6 quoted in brackets",
       {{"Forwarded", R"(for="[2001:db8::7]:4711")"}},
       "[2001:db8::7]"},
      {"Forwarded, IPv6 must be quoted", {{"Forwarded", "for=[2001:db8::7]"}}, none},
      {"Forwarded, IPv6 needs its brackets", {{"Forwarded", R"(for="2001:db8::7")"}}, none},
      {"Forwarded, a chain as a list",
       {{"Forwarded", R"(for=203.0.113.9, for=192.0.2.7;proto=https;host=box, for=10.1.1.1)"}},
       "192.0.2.7",
       true,
       "box"},
      {"Forwarded, a chain over several fields",
       {{"Forwarded", "for=192.0.2.7;host=box;proto=https"},
        {"Forwarded", "for=10.1.1.1;proto=http"}},
       "192.0.2.7",
       true,
       "box"},
      {"Forwarded, quoted pairs and a quoted comma",
       {{"Forwarded", R"(for="_a,b";by=x, for="_h\idden")"}},
       "_hidden"},
      {"Forwarded, an obfuscated client", {{"Forwarded", "for=_hidden, for=10.1.1.1"}}, "_hidden"},
      {"Forwarded, an obfuscated port", {{"Forwarded", R"(for="192.0.2.7:_port")"}}, "192.0.2.7"},
      {"Forwarded, unknown", {{"Forwarded", "for=unknown;proto=https"}}, "unknown", true},
      {"Forwarded, no for=", {{"Forwarded", "proto=https;host=box"}}, "unknown", true, "box"},
      {"Forwarded, extensions and by=",
       {{"Forwarded", "by=10.1.1.1;for=192.0.2.7;ext=1"}},
       "192.0.2.7"},
      {"Forwarded, blanks around ; and ,",
       {{"Forwarded", " for=192.0.2.7 ; proto=https , "}},
       "192.0.2.7",
       true},
      {"Forwarded, a parameter twice", {{"Forwarded", "for=192.0.2.7;for=192.0.2.8"}}, none},
      {"Forwarded, an open quote", {{"Forwarded", R"(for="192.0.2.7)"}}, none},
      {"Forwarded, a blank around =", {{"Forwarded", "for = 192.0.2.7"}}, none},
      {"Forwarded, no value", {{"Forwarded", "for="}}, none},
      {"Forwarded, garbage", {{"Forwarded", "@@@"}}, none},
      {"Forwarded, a bad obfuscated name", {{"Forwarded", "for=_"}}, none},
      {"Forwarded, a bad node behind a proxy",
       {{"Forwarded", R"(for="300.1.1.1", for=10.1.1.1)"}},
       none},

      {"both fields agreeing",
       {{"X-Forwarded-For", "192.0.2.7"}, {"Forwarded", R"(for="192.0.2.7:4711")"}},
       "192.0.2.7"},
      {"both fields disagreeing: neither counts",
       {{"X-Forwarded-For", "192.0.2.7"}, {"Forwarded", "for=198.51.100.1"}},
       none},
      {"a malformed Forwarded leaves X-Forwarded-For",
       {{"X-Forwarded-For", "192.0.2.7"}, {"Forwarded", "for="}},
       "192.0.2.7"},

      {"scheme and host",
       {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Host", "box:8443"}},
       none,
       true,
       "box:8443"},
      {"scheme in capitals", {{"X-Forwarded-Proto", "HTTP"}}, none, false},
      {"a scheme that is none", {{"X-Forwarded-Proto", "ftp"}}, none},
      {"two schemes", {{"X-Forwarded-Proto", "https, http"}}, none},
      {"two scheme fields", {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Proto", "https"}}, none},
      {"a host with user information", {{"X-Forwarded-Host", "me@box"}}, none},
      {"a host with a path", {{"X-Forwarded-Host", "box/x"}}, none},
      {"an IPv6 host",
       {{"X-Forwarded-Host", "[2001:db8::1]:8443"}},
       none,
       std::nullopt,
       "[2001:db8::1]:8443"},
      {"two hosts", {{"X-Forwarded-Host", "box, other"}}, none},
      {"Forwarded's scheme and host come first",
       {{"Forwarded", "for=192.0.2.7;proto=https;host=box"},
        {"X-Forwarded-Proto", "http"},
        {"X-Forwarded-Host", "other"}},
       "192.0.2.7",
       true,
       "box"},
      {"else those of X-Forwarded-*",
       {{"Forwarded", "for=192.0.2.7"},
        {"X-Forwarded-Proto", "https"},
        {"X-Forwarded-Host", "box"}},
       "192.0.2.7",
       true,
       "box"},
      {"Forwarded's quoted host",
       {{"Forwarded", R"(for=192.0.2.7;host="box:8443")"}},
       "192.0.2.7",
       std::nullopt,
       "box:8443"},
      {"Forwarded's bad scheme", {{"Forwarded", "for=192.0.2.7;proto=gopher"}}, "192.0.2.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::Headers headers;
    // The fields are added, not set, because a row may hold one name twice and both fields must
    // arrive in the row's order.
    for (const auto& [name, value] : c.fields) {
      headers.add(name, value);
    }
    const http::Forwarding forwarding = http::readForwarding(headers, proxies);
    // The text "unknown" is a result of its own, distinct from nullopt: a Forwarded element with
    // for=unknown or without for= gives it, whereas X-Forwarded-For with that word gives no
    // client.
    EXPECT_EQ(forwarding.client, c.client);
    EXPECT_EQ(forwarding.tls, c.tls);
    EXPECT_EQ(forwarding.host, c.host);
  }
}

}  // namespace
