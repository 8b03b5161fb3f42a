/*
 * Compares whole Set-Cookie values with hand-built text, so the order of the attributes counts as
 * well as their presence. One test takes the login cookie through combinations of mode, switch and
 * TLS; the other covers the clearing cookie.
 */
#include "access/session_cookie.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace {

constexpr std::string_view token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(SessionCookie, LoginCookieFollowsTheSecureRule) {
  struct Case {
    bool productive;
    bool forceInsecure;
    bool tls;
    bool secure;
  };
  // Without TLS, only productive without forceInsecure gives a secure cookie: {true, false, false}
  // expects "; Secure", {true, true, false} does not.
  const Case cases[] = {
      {false, false, false, false},
      {false, true, false, false},
      {true, false, false, true},
      {true, true, false, false},
      // Over TLS the cookie is secure whatever the mode and the switch say.
      {false, false, true, true},
      {true, true, true, true},
      {false, true, true, true},
  };
  for (const Case& c : cases) {
    http::Request request;
    request.tls = c.tls;
    http::Response response;
    access::addLoginCookie(response, token,
                           access::isSecureLoginCookie(request, c.productive, c.forceInsecure));
    const std::string expected = std::string("session=") + std::string(token) +
                                 "; Path=/; HttpOnly" + (c.secure ? "; Secure" : "") +
                                 "; SameSite=Lax";
    // Comparing the full list also catches a second Set-Cookie header.
    EXPECT_EQ(response.headers.all("Set-Cookie"), std::vector<std::string_view>{expected})
        << "productive=" << c.productive << " forceInsecure=" << c.forceInsecure
        << " tls=" << c.tls;
  }
}

// Max-Age=0 makes the browser drop the session cookie at once, while other=1 must stay and come
// first.
TEST(SessionCookie, CookiesAreAddedBesideEarlierOnes) {
  http::Response response;
  response.headers.add("Set-Cookie", "other=1");
  access::addClearingCookie(response);
  EXPECT_EQ(response.headers.all("Set-Cookie"),
            (std::vector<std::string_view>{
                "other=1", "session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax"}));
}

}  // namespace
