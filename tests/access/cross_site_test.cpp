#include "access/cross_site.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace lupre;

namespace {

struct CrossSiteCase {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string host;
  bool refused;
  bool tls = true;  // the request's own scheme: https, else http
};

TEST(CrossSite, RefusesWhatTheBrowserMarksAsCrossSite) {
  const CrossSiteCase cases[] = {
      {{}, "pc:8443", false},
      {{{"Sec-Fetch-Site", "same-origin"}}, "pc:8443", false},
      {{{"Sec-Fetch-Site", "same-site"}}, "pc:8443", true},
      {{{"Sec-Fetch-Site", "none"}}, "pc:8443", false},
      {{{"Sec-Fetch-Site", "cross-site"}}, "pc:8443", true},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "https://pc:8443"}}, "pc:8443", true},
      {{{"Origin", "https://pc:8443"}, {"Sec-Fetch-Site", "same-origin"}}, "pc:8443", false},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "same-site"}}, "pc:8443", true},
      {{{"Sec-Fetch-Site", "bogus"}}, "pc:8443", true},
      // The browser's own word decides: behind a proxy that rewrites Host, the page's own form
      // comes with an Origin naming the proxy.
      {{{"Origin", "https://wol.example"}, {"Sec-Fetch-Site", "same-origin"}},
       "127.0.0.1:8080",
       false},
      // Without it, the Origin must name the request's own host.
      {{{"Origin", "null"}}, "pc:8443", true},
      {{{"Origin", ""}}, "pc:8443", true},
      // Host names compare without regard to letter case; ports exactly.
      {{{"Origin", "https://PC:8443"}}, "pc:8443", false},
      {{{"Origin", "https://pc:8443"}}, "pc:8444", true},
      {{{"Origin", "https://pc:84430"}}, "pc:8443", true},
      {{{"Origin", "https://evil.example:8443"}}, "pc:8443", true},
      {{{"Origin", "https://pc.evil.example:8443"}}, "pc:8443", true},
      {{{"Origin", "https://pc:8443"}}, "pc:8443.evil.example", true},
      // An omitted port is the default of the origin's scheme, on either side.
      {{{"Origin", "https://pc"}}, "pc", false},
      {{{"Origin", "https://pc"}}, "pc:443", false},
      {{{"Origin", "https://pc:443"}}, "pc", false},
      {{{"Origin", "http://pc"}}, "pc:80", false, false},
      {{{"Origin", "http://pc:80"}}, "pc", false, false},
      {{{"Origin", "http://pc"}}, "pc:443", true, false},
      {{{"Origin", "https://pc"}}, "pc:80", true},
      {{{"Origin", "https://pc"}}, "pc:8443", true},
      {{{"Origin", "https://[::1]:8443"}}, "[::1]:8443", false},
      {{{"Origin", "https://[::1]"}}, "[::1]:443", false},
      {{{"Origin", "https://[::1]:8443"}}, "[::2]:8443", true},
      {{{"Origin", "https://192.0.2.7:8443"}}, "192.0.2.7:8443", false},
      // Anything but a serialised origin is refused.
      {{{"Origin", "https://pc:8443/"}}, "pc:8443", true},
      {{{"Origin", "https://user@pc:8443"}}, "pc:8443", true},
      {{{"Origin", "pc:8443"}}, "pc:8443", true},
      {{{"Origin", "https://pc:port"}}, "pc:8443", true},
      {{{"Origin", "https://pc:8443"}}, "", true},
      {{{"Origin", "https://pc:8443"}, {"Origin", "https://evil.example"}}, "pc:8443", true},
      // The scheme is the request's own too.
      {{{"Origin", "http://pc:8443"}}, "pc:8443", true},
      {{{"Origin", "https://pc:8080"}}, "pc:8080", true, false},
      {{{"Origin", "http://pc:8080"}}, "pc:8080", false, false},
      {{{"Origin", "HTTPS://pc:8443"}}, "pc:8443", false},
      // Without Sec-Fetch-Site and Origin (an older browser's GET navigation), the Referer
      // decides by the same rule.
      {{{"Referer", "https://pc:8443/manage"}}, "pc:8443", false},
      {{{"Referer", "https://pc:8443"}}, "pc:8443", false},
      {{{"Referer", "https://pc:8443?x=1"}}, "pc:8443", false},
      {{{"Referer", "https://pc/manage#top"}}, "pc:443", false},
      {{{"Referer", "http://evil.example/"}}, "pc:8443", true},
      {{{"Referer", "https://pc:8444/manage"}}, "pc:8443", true},
      {{{"Referer", "http://pc:8443/manage"}}, "pc:8443", true},
      {{{"Referer", "https://user@pc:8443/"}}, "pc:8443", true},
      {{{"Referer", "/manage"}}, "pc:8443", true},
      {{{"Referer", ""}}, "pc:8443", true},
      {{{"Referer", "https://pc:8443/"}, {"Referer", "https://evil.example/"}}, "pc:8443", true},
      // An Origin is decided on alone; the Sec-Fetch-Site field before both.
      {{{"Origin", "https://pc:8443"}, {"Referer", "https://evil.example/"}}, "pc:8443", false},
      {{{"Origin", "https://evil.example"}, {"Referer", "https://pc:8443/"}}, "pc:8443", true},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Referer", "https://evil.example/"}}, "pc:8443", false},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Referer", "https://pc:8443/"}}, "pc:8443", true},
  };
  for (const CrossSiteCase& c : cases) {
    http::Request request;
    request.host = c.host;
    request.tls = c.tls;
    std::string described = (c.tls ? "https, Host " : "http, Host ") + c.host;
    for (const auto& [name, value] : c.fields) {
      request.headers.add(name, value);
      described += ", " + name + ": " + value;
    }
    http::Response response;
    bool ran = false;
    EXPECT_FALSE(access::sameOrigin([&](http::Response&, const http::Request&) { ran = true; })(
                     response, request)
                     .moves());
    EXPECT_EQ(ran, !c.refused) << described;
    if (c.refused) {
      EXPECT_EQ(response.status, 403) << described;
      EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8") << described;
      EXPECT_EQ(response.body.text(), "cross-site request refused\n") << described;
    } else {
      EXPECT_EQ(response.status, 200) << described;
      EXPECT_TRUE(response.headers.empty()) << described;
      EXPECT_TRUE(response.body.empty()) << described;
    }
  }
}

// The login's other methods only show the page, which any site may link to.
TEST(CrossSite, ThePostsOnlyPolicyChecksJustTheExactPost) {
  for (const char* method : {"POST", "GET", "HEAD", "PUT", "post"}) {
    http::Request request;
    request.method = method;
    request.host = "pc:8443";
    request.tls = true;
    request.headers.add("Sec-Fetch-Site", "cross-site");
    http::Response response;
    bool ran = false;
    EXPECT_FALSE(access::sameOriginPosts(
                     [&](http::Response&, const http::Request&) { ran = true; })(response, request)
                     .moves());
    EXPECT_EQ(ran, std::string_view(method) != "POST") << method;
    EXPECT_EQ(response.status, ran ? 200 : 403) << method;
  }
}

}  // namespace
