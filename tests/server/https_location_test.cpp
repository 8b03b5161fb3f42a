// Where a plain HTTP request on the HTTPS port is sent: only a Host and a target that mean
// exactly what they say make a Location.
#include "server/https_location.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using lupre::server::httpsLocation;

TEST(HttpsLocation, TakesHostNamesAddressesAndPortsAsTheyStand) {
  struct Case {
    std::string host;
    std::string target;
    std::string location;
  };
  const Case cases[] = {
      {"box", "/", "https://box/"},
      {"box.lan:8080", "/manage?x=1&y=%41", "https://box.lan:8080/manage?x=1&y=%41"},
      {"My_PC-2", "/wake/PC%20%232", "https://My_PC-2/wake/PC%20%232"},
      {"192.168.1.5:65535", "/a:b@c/~d!$'()*+,;=", "https://192.168.1.5:65535/a:b@c/~d!$'()*+,;="},
      {"[::1]:8443", "/login", "https://[::1]:8443/login"},
      {"[2001:db8::1]", "/", "https://[2001:db8::1]/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(httpsLocation(c.host, c.target), std::optional<std::string>(c.location)) << c.host;
  }
}

TEST(HttpsLocation, RefusesWhatWouldMeanAnotherPlaceOrBreakTheField) {
  struct Case {
    std::string host;
    std::string target;
  };
  const Case cases[] = {
      {"", "/"},
      {"root@box", "/"},            // user information
      {"box:pass@evil", "/"},       // and a host behind it
      {"box:", "/"},                // an empty port
      {"box:0", "/"},               // no port
      {"box:65536", "/"},           // out of range
      {"box:080808", "/"},          // too many digits
      {"box:80:81", "/"},           // two ports
      {"box, evil", "/"},           // a list
      {"box evil", "/"},            // a blank
      {"box\r\nX-A: b", "/"},       // a line break
      {".box", "/"},                // an empty label
      {"box..lan", "/"},            // another
      {std::string(64, 'a'), "/"},  // a label longer than DNS allows
      {"::1", "/"},                 // IPv6 without brackets
      {"[::1", "/"},                // unclosed
      {"[::1]x", "/"},              // something after the brackets
      {"[fe80::1%25eth0]", "/"},    // a zone
      {"[box]", "/"},               // no address in the brackets
      {"b%6fx", "/"},               // percent-encoded host
      {"box", ""},                  // no target
      {"box", "*"},                 // asterisk form
      {"box", "http://evil/"},      // absolute form
      {"box", "/a b"},              // a blank
      {"box", "/a\r\nSet-Cookie: x"},
      {"box", "/a#f"},       // a fragment
      {"box", "/%zz"},       // a bad escape
      {"box", "/%4"},        // a cut one
      {"box", "/\xc3\xa9"},  // raw UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(httpsLocation(c.host, c.target), std::nullopt) << c.host << " " << c.target;
  }
}

}  // namespace
