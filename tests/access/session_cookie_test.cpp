/*
 * Checks the exact Set-Cookie text for logging in and for clearing the session, and when the login
 * cookie is marked Secure. That choice depends on the request's TLS flag, the productive mode and
 * an environment variable. The variable belongs to the whole process, so the tests set or erase it
 * before each use and leave it unset at the end.
 */
#include "access/session_cookie.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "base/environment.hpp"

using namespace lupre;

namespace {

constexpr std::string_view token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(SessionCookie, LoginCookieFollowsTheSecureRule) {
  struct Case {
    bool productive;
    // Unset and empty are kept apart, because the environment can hold either.
    std::optional<const char*> forceInsecure;  // nullopt: the variable is unset
    bool tls;
    bool secure;
  };
  // Secure if over TLS, or if productive and the variable is not a true word. So productive with
  // "1" over plain HTTP gives no Secure, while "yes" leaves it on.
  const Case cases[] = {
      {false, std::nullopt, false, false},
      {false, "false", false, false},
      {false, "true", false, false},
      {true, std::nullopt, false, true},
      {true, "", false, true},
      {true, "0", false, true},
      {true, "yes", false, true},  // not a boolean word: the default, false
      {true, " true", false, true},
      {true, "true", false, false},
      {true, "TRUE", false, false},
      {true, "1", false, false},
      {true, "t", false, false},
      // Over TLS the cookie is secure whatever the mode and the variable say.
      {false, std::nullopt, true, true},
      {true, "true", true, true},
      {false, "true", true, true},
  };
  for (const Case& c : cases) {
    if (c.forceInsecure) {
      base::setEnvironmentValue("LUPRE_FORCEINSECURECOOKIE", *c.forceInsecure);
    } else {
      // Needed in the unset cases, or the value of the case before would still apply.
      base::eraseEnvironmentValue("LUPRE_FORCEINSECURECOOKIE");
    }
    http::Request request;
    request.tls = c.tls;
    http::Response response;
    access::addLoginCookie(response, token, access::isSecureLoginCookie(request, c.productive));
    const std::string expected = std::string("session=") + std::string(token) +
                                 "; Path=/; HttpOnly" + (c.secure ? "; Secure" : "") +
                                 "; SameSite=Lax";
    // Compares the whole list, so a cookie added twice fails too.
    EXPECT_EQ(response.headers.all("Set-Cookie"), std::vector<std::string_view>{expected})
        << "productive=" << c.productive << " variable=" << c.forceInsecure.value_or("(unset)")
        << " tls=" << c.tls;
  }
  base::eraseEnvironmentValue("LUPRE_FORCEINSECURECOOKIE");
}

// Changes the variable between calls in one process: a value remembered from the first call would
// fail the second check.
TEST(SessionCookie, TheVariableIsReadAtEveryLogin) {
  http::Request request;
  base::eraseEnvironmentValue("LUPRE_FORCEINSECURECOOKIE");
  EXPECT_TRUE(access::isSecureLoginCookie(request, true));
  base::setEnvironmentValue("LUPRE_FORCEINSECURECOOKIE", "true");
  EXPECT_FALSE(access::isSecureLoginCookie(request, true));
  base::eraseEnvironmentValue("LUPRE_FORCEINSECURECOOKIE");
  EXPECT_TRUE(access::isSecureLoginCookie(request, true));
}

// Max-Age=0 makes the browser drop the cookie at once; the path has to equal the login cookie's,
// or the browser would keep that one. Adding must not replace a cookie already in the response.
TEST(SessionCookie, CookiesAreAddedBesideEarlierOnes) {
  http::Response response;
  response.headers.add("Set-Cookie", "other=1");
  access::addClearingCookie(response);
  EXPECT_EQ(response.headers.all("Set-Cookie"),
            (std::vector<std::string_view>{
                "other=1", "session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax"}));
}

}  // namespace
