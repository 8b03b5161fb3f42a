#include "access/login.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "access/guard.hpp"
#include "access/login_page.hpp"
#include "bcrypt_hash.hpp"
#include "support/answer_here.hpp"

using namespace lupre;

namespace {

using namespace std::chrono_literals;

// One text for a wrong name, a wrong password and missing fields alike, so the answer does not
// tell which of them failed.
constexpr std::string_view failedText = "Login fehlgeschlagen\n";
// The umlaut is spelled as its two UTF-8 bytes; the "t" after it is no hex digit, so the escape
// ends there.
constexpr std::string_view lockedText =
    "Zu viele Fehlversuche. Bitte versuch es sp\xC3\xA4ter erneut.\n";

constexpr const char* client = "192.0.2.10:40000";

// Hashed on first use and then shared by all tests, since bcrypt is slow by design.
const std::string& passwordHash() {
  static const std::string hash = makeBcryptHash("geheim");
  return hash;
}

// A login against user "admin" with password "geheim", on a clock the test moves by hand.
class Login : public ::testing::Test {
 protected:
  static http::Request loginRequest(std::string method, std::string body, std::string query = "",
                                    std::string remoteAddr = client) {
    http::Request request;
    request.method = std::move(method);
    request.path = "/login";
    request.target = query.empty() ? "/login" : "/login?" + query;
    request.rawQuery = std::move(query);
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);
    request.remoteAddr = std::move(remoteAddr);
    return request;
  }
  access::LoginContext context() {
    return {"admin", passwordHash(), productive, [this] { return forceInsecureCookie; },
            lockout, sessions};
  }
  http::Response send(std::string method, std::string body, std::string query = "",
                      std::string remoteAddr = client) {
    return testing_support::answerHere(
        [this](http::Response& response, const http::Request& request) {
          return access::answerLogin(response, request, context());
        },
        loginRequest(std::move(method), std::move(body), std::move(query), std::move(remoteAddr)));
  }
  http::Response fail(std::string remoteAddr = client) {
    return send("POST", "username=admin&password=falsch", "", std::move(remoteAddr));
  }
  http::Response succeed(std::string remoteAddr = client) {
    return send("POST", "username=admin&password=geheim", "", std::move(remoteAddr));
  }
  // The part of a login that runs where the request arrived (an I/O thread): its outcome, and
  // what it wrote.
  struct FirstPart {
    http::Outcome outcome;
    http::Response response;
  };
  FirstPart firstPart(const http::Request& request) {
    http::Response response;
    http::Outcome outcome = access::answerLogin(response, request, context());
    return {std::move(outcome), std::move(response)};
  }
  // The rest of a move, as the heavy pool runs it.
  static http::Response runRest(FirstPart& first, const http::Request& request) {
    http::Response response;
    first.outcome.takeRest()(response, request);
    return response;
  }
  // How many guesses the client could start now (they are given back at once).
  int guessesLeft(const std::string& key = "192.0.2.10") {
    std::vector<access::LoginLockout::Guess> taken;
    while (std::optional<access::LoginLockout::Guess> guess = lockout.takeGuess(key)) {
      taken.push_back(std::move(*guess));
    }
    return static_cast<int>(taken.size());
  }

  static void expectFailed(const http::Response& response) {
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.body.text(), failedText);
    EXPECT_FALSE(response.headers.has("Set-Cookie"));
  }
  static void expectLocked(const http::Response& response) {
    EXPECT_EQ(response.status, 429);
    EXPECT_EQ(response.body.text(), lockedText);
    EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(response.headers.has("Set-Cookie"));
  }
  // 303 makes the browser fetch the new location with GET, so the form is not posted again.
  static void expectLoggedIn(const http::Response& response) {
    EXPECT_EQ(response.status, 303);
    EXPECT_EQ(response.headers.get("Location"), "/manage");
    EXPECT_TRUE(response.headers.has("Set-Cookie"));
  }

  bool productive = false;
  bool forceInsecureCookie = false;  // what the switch reads as, at the next login
  // Stands still until a test adds to it, so no lock-out ends by itself during a slow run.
  // Declared before lockout, whose clock reads it, so that it is initialised first.
  std::chrono::steady_clock::time_point now{1000h};
  access::LoginLockout lockout{[this] { return now; }};
  access::SessionTable sessions;
};

// The token of a login answer's cookie, as a request would present it again.
http::Request requestWithCookieOf(const http::Response& response) {
  const std::string_view cookie = response.headers.get("Set-Cookie");
  // Drops the attributes, as a browser does when it sends a cookie back: "session=abc; Path=/"
  // becomes "session=abc". The view points into the response, so it is copied into the request
  // below.
  const std::string_view pair = cookie.substr(0, cookie.find(';'));
  http::Request request;
  request.method = "GET";
  request.path = "/";
  request.headers.add("Cookie", std::string(pair));
  return request;
}

// The body holds the right credentials each time, so a method wrongly treated as a login would
// show as a 303. Method names are case-sensitive, hence "post" among them.
TEST_F(Login, EveryMethodButPostGetsThePage) {
  for (const char* method : {"GET", "HEAD", "PUT", "post", "DELETE", "OPTIONS"}) {
    const http::Response response = send(method, "username=admin&password=geheim");
    EXPECT_EQ(response.status, 200) << method;
    EXPECT_EQ(response.headers.get("Content-Type"), "text/html") << method;
    EXPECT_EQ(response.headers.get("X-Frame-Options"), "DENY") << method;
    EXPECT_EQ(response.headers.get("Content-Security-Policy"), "frame-ancestors 'none'") << method;
    EXPECT_EQ(response.body.text(), access::loginPage) << method;
    EXPECT_FALSE(response.headers.has("Set-Cookie")) << method;
  }
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
}

// The page's form, its phone layout and its script, which shows a refusal on the page; the
// text is plain ASCII with line feeds and tabs only, as it always was.
TEST(LoginPage, DeclaresTheViewportAndLoadsThePagesOwnFiles) {
  const std::string_view page = access::loginPage;
  for (const std::string_view part :
       {"\t<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n",
        "\t<link href=\"/static/css/bootstrap.min.css\" rel=\"stylesheet\">\n",
        "\t<link href=\"/static/css/lupre.css\" rel=\"stylesheet\">\n",
        "\t<script src=\"/static/js/lupre.js\" defer></script>\n",
        "\t\t<form method=\"POST\" class=\"card p-4 shadow-sm\">\n", "name=\"username\"",
        "name=\"password\"",
        "\t\t\t<button type=\"submit\" class=\"btn btn-primary\">Login</button>\n"}) {
    EXPECT_NE(page.find(part), std::string_view::npos) << part;
  }
  for (const char byte : page) {
    EXPECT_TRUE(byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7f)) << int(byte);
  }
  EXPECT_TRUE(page.starts_with("\n<!DOCTYPE html>\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
}

TEST_F(Login, CorrectCredentialsOpenASession) {
  const http::Response response = succeed();
  expectLoggedIn(response);
  const std::string cookie(response.headers.get("Set-Cookie"));
  ASSERT_TRUE(cookie.starts_with("session=")) << cookie;
  // Skips the 8 characters of "session=" and the 64 of the token. A shorter cookie would make
  // substr throw. Over plain HTTP in this context no Secure attribute is expected.
  EXPECT_EQ(cookie.substr(8 + 64), "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_TRUE(access::isAuthenticated(requestWithCookieOf(response), sessions));
}

// In productive mode the switch is asked at each login: a change reaches the next one.
TEST_F(Login, TheInsecureCookieSwitchIsReadAtEachLogin) {
  productive = true;
  const auto secure = [this] {
    return succeed().headers.get("Set-Cookie").find("; Secure") != std::string_view::npos;
  };
  EXPECT_TRUE(secure());
  forceInsecureCookie = true;
  EXPECT_FALSE(secure());
  forceInsecureCookie = false;
  EXPECT_TRUE(secure());
}

// The second login comes from another address and must neither reuse nor end the first session.
TEST_F(Login, ALoginKeepsEarlierSessions) {
  const http::Response first = succeed();
  const http::Response second = succeed("198.51.100.3:1");
  EXPECT_NE(first.headers.get("Set-Cookie"), second.headers.get("Set-Cookie"));
  EXPECT_TRUE(access::isAuthenticated(requestWithCookieOf(first), sessions));
  EXPECT_TRUE(access::isAuthenticated(requestWithCookieOf(second), sessions));
}

TEST_F(Login, AnythingButTheExactCredentialsFailsAndCounts) {
  // "+" and "%20" both decode to a blank, so these cases would log in if fields were trimmed, and
  // the upper-case ones if case were ignored. There are eleven, so without the clearing below the
  // sixth would already get a 429.
  const char* bodies[] = {
      "username=admin&password=falsch",
      "username=admin+&password=geheim",
      "username=Admin&password=geheim",
      "username=ADMIN&password=geheim",
      "username=%20admin&password=geheim",
      "username=admin&password=geheim+",
      "username=admin&password=Geheim",
      "username=root&password=geheim",
      "username=admin",
      "password=geheim",
      "",
  };
  for (const char* body : bodies) {
    lockout.clear("192.0.2.10");  // each case on its own, never locked out
    SCOPED_TRACE(body);
    expectFailed(send("POST", body));
    EXPECT_EQ(lockout.failureCount("192.0.2.10"), 1);
  }
}

// The last case has the right credentials in the query only: the body's wrong ones must win, not
// be tried as a first choice.
TEST_F(Login, TakesFieldsFromTheQueryAndPrefersTheBody) {
  expectLoggedIn(send("POST", "", "username=admin&password=geheim"));
  expectLoggedIn(send("POST", "username=admin&password=geheim", "username=nobody&password=falsch"));
  expectFailed(send("POST", "username=nobody&password=falsch", "username=admin&password=geheim"));
}

// "%zz" is no valid percent escape, so the query fails to parse; the fields read from the body
// still count.
TEST_F(Login, UsesTheFieldsOfAFormThatCannotBeReadWhole) {
  expectLoggedIn(send("POST", "username=admin&password=geheim", "broken=%zz"));
}

// Without the reset the first failure of the second round would be the fifth, and the next request
// would get a 429.
TEST_F(Login, FourFailuresThenSuccessStartsTheCountAfresh) {
  for (int i = 0; i < 4; ++i) {
    expectFailed(fail());
  }
  expectLoggedIn(succeed());
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
  EXPECT_FALSE(lockout.isLockedOut("192.0.2.10"));
  for (int i = 0; i < 4; ++i) {
    expectFailed(fail());
  }
  expectLoggedIn(succeed());
}

TEST_F(Login, TheFifthFailureLocksOutEveryMethodForTenMinutes) {
  for (int i = 0; i < 5; ++i) {
    expectFailed(fail());  // the failure that starts the lock-out is still a 401
  }
  // The last nanosecond of the lock-out. Even the right password and a plain GET for the page are
  // refused here.
  now += access::lockoutDuration - 1ns;
  for (const char* method : {"POST", "GET", "HEAD", "PUT", "post"}) {
    SCOPED_TRACE(method);
    expectLocked(send(method, "username=admin&password=geheim"));
  }
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 5);  // locked requests are not counted
  // Another client is not affected.
  expectLoggedIn(succeed("192.0.2.11:40000"));
}

TEST_F(Login, AfterTheLockOutTheRightPasswordClearsEverything) {
  for (int i = 0; i < 5; ++i) {
    fail();
  }
  now += access::lockoutDuration;  // the end itself is no longer locked
  expectLoggedIn(succeed());
  expectFailed(fail());
  expectFailed(fail());
  // Two, not seven: the login wiped the five old failures, so the two after it do not lock the
  // client out.
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 2);
}

// The count stays at five when a lock-out ends, so the sixth failure is enough to start the next
// one.
TEST_F(Login, AfterTheLockOutOneMoreFailureLocksAgainAtOnce) {
  for (int i = 0; i < 5; ++i) {
    fail();
  }
  now += access::lockoutDuration + 1s;
  expectFailed(fail());
  now += access::lockoutDuration - 1s;  // a new ten minutes from the sixth failure
  expectLocked(succeed());
  // Exactly lockoutDuration after the sixth failure, which is the first moment that is no longer
  // locked.
  now += 1s;
  expectLoggedIn(succeed());
}

// Covers the page, the 303, five 401s and the 429 in turn; the login in between clears nothing
// that the later failures need.
TEST_F(Login, EveryAnswerIsKeptOutOfCaches) {
  EXPECT_EQ(send("GET", "").headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(succeed().headers.get("Cache-Control"), "no-store");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fail().headers.get("Cache-Control"), "no-store");
  }
  EXPECT_EQ(send("GET", "").headers.get("Cache-Control"), "no-store");  // the 429
}

// The comparison moves to the heavy pool before anything is written. The guess is taken where
// the request arrived and owned by the continuation: one per request, however it runs.
TEST_F(Login, AComparisonMovesToTheHeavyPoolWithTheRequestsOneGuess) {
  for (int i = 0; i < 4; ++i) {
    const http::Request request = loginRequest("POST", "username=admin&password=falsch");
    FirstPart first = firstPart(request);
    ASSERT_TRUE(first.outcome.moves());
    EXPECT_EQ(first.outcome.pace(), http::Pace::heavy);
    EXPECT_TRUE(first.response.headers.empty());
    EXPECT_TRUE(first.response.body.empty());
    // Of five guesses, i have failed and one is in flight: in the third round (i = 2) that leaves
    // 5 - 2 - 1 = 2.
    EXPECT_EQ(guessesLeft(), 4 - i);  // its own is in flight
    expectFailed(runRest(first, request));
    EXPECT_EQ(lockout.failureCount("192.0.2.10"), i + 1);
  }
  const http::Request right = loginRequest("POST", "username=admin&password=geheim");
  FirstPart first = firstPart(right);
  ASSERT_TRUE(first.outcome.moves());
  // Four failures and the guess in flight use up all five, yet the client is not locked out: this
  // last guess may still succeed and clear the count.
  EXPECT_EQ(guessesLeft(), 0);
  expectLoggedIn(runRest(first, right));
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
  EXPECT_EQ(guessesLeft(), 5);
}

TEST_F(Login, AMoveWhoseContinuationNeverRunsGivesItsGuessBack) {
  for (int i = 0; i < 10; ++i) {
    // The temporary is destroyed at the end of the statement, and its guess with it. Ten rounds
    // are twice the threshold, so guesses that stayed taken would stop the sixth from moving.
    EXPECT_TRUE(firstPart(loginRequest("POST", "username=admin&password=falsch")).outcome.moves());
  }
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
  EXPECT_EQ(guessesLeft(), 5);
}

TEST_F(Login, WhatNeedsNoComparisonIsAnsweredWhereItArrived) {
  EXPECT_FALSE(firstPart(loginRequest("GET", "")).outcome.moves());
  // A wrong user name costs no bcrypt run: it is counted where it arrived.
  EXPECT_FALSE(firstPart(loginRequest("POST", "username=nobody&password=falsch")).outcome.moves());
  // This failure and the four below make five, so the next request meets the lock-out.
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 1);
  for (int i = 0; i < 4; ++i) {
    expectFailed(fail());
  }
  // A locked-out client is answered at once, without moving.
  EXPECT_FALSE(firstPart(loginRequest("POST", "username=admin&password=geheim")).outcome.moves());
  expectLocked(succeed());
}

// An IPv6 client is its first 64 bits, here 2001:db8:0:1, so changing the rest of the address or
// adding a zone such as %eth0 gains no new guesses.
TEST_F(Login, CountsIpv4ClientsApartAndIpv6ClientsByNetwork) {
  for (int i = 0; i < 5; ++i) {
    fail("[2001:db8:0:1::a]:1000");
  }
  expectLocked(succeed("[2001:db8:0:1::b]:2000"));  // same /64
  expectLocked(succeed("[2001:db8:0:1:ffff::1%eth0]:3000"));
  expectLoggedIn(succeed("[2001:db8:0:2::a]:1000"));  // the next network
  expectLoggedIn(succeed("192.0.2.10:40000"));

  for (int i = 0; i < 5; ++i) {
    fail("198.51.100.1:1");
  }
  expectLocked(succeed("198.51.100.1:2"));  // the port plays no part
  // An IPv4 address mapped into IPv6 is the same client as the plain one, not a member of a shared
  // /64.
  expectLocked(succeed("[::ffff:198.51.100.1]:3"));
  expectLoggedIn(succeed("198.51.100.2:1"));
}

}  // namespace
