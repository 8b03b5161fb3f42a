#include "access/login.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/guard.hpp"
#include "access/login_page.hpp"
#include "base/would_block.hpp"
#include "bcrypt_hash.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view failedText = "Login fehlgeschlagen\n";
constexpr std::string_view lockedText =
    "Zu viele Fehlversuche. Bitte versuch es sp\xC3\xA4ter erneut.\n";

constexpr const char* client = "192.0.2.10:40000";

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
  http::Response send(std::string method, std::string body, std::string query = "",
                      std::string remoteAddr = client) {
    http::Response response;
    answerLogin(
        response,
        loginRequest(std::move(method), std::move(body), std::move(query), std::move(remoteAddr)),
        {"admin", passwordHash(), false, lockout, sessions});
    return response;
  }
  http::Response fail(std::string remoteAddr = client) {
    return send("POST", "username=admin&password=falsch", "", std::move(remoteAddr));
  }
  http::Response succeed(std::string remoteAddr = client) {
    return send("POST", "username=admin&password=geheim", "", std::move(remoteAddr));
  }
  // The first run of a login as the server makes it, on an I/O thread that may not block:
  // how it asked to start over, or nullopt when it answered there.
  std::optional<WouldBlock> firstRunOnIoThread(const http::Request& request) {
    std::optional<WouldBlock> moved;
    std::thread io([&] {
      forbidBlockingOnThisThread();
      http::Response response;
      try {
        answerLogin(response, request, {"admin", passwordHash(), false, lockout, sessions});
      } catch (const WouldBlock& blocked) {
        moved = blocked;
      }
    });
    io.join();
    return moved;
  }
  // The run that starts over, as the heavy pool makes it.
  http::Response runAgain(const http::Request& request, const WouldBlock& blocked) {
    const CarriedOver over(blocked.carried());
    http::Response response;
    answerLogin(response, request, {"admin", passwordHash(), false, lockout, sessions});
    return response;
  }
  // How many guesses the client could start now (they are given back at once).
  int guessesLeft(const std::string& key = "192.0.2.10") {
    std::vector<LoginLockout::Guess> taken;
    while (std::optional<LoginLockout::Guess> guess = lockout.takeGuess(key)) {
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
  static void expectLoggedIn(const http::Response& response) {
    EXPECT_EQ(response.status, 303);
    EXPECT_EQ(response.headers.get("Location"), "/manage");
    EXPECT_TRUE(response.headers.has("Set-Cookie"));
  }

  std::chrono::steady_clock::time_point now{1000h};
  LoginLockout lockout{[this] { return now; }};
  SessionTable sessions;
};

// The token of a login answer's cookie, as a request would present it again.
http::Request requestWithCookieOf(const http::Response& response) {
  const std::string_view cookie = response.headers.get("Set-Cookie");
  const std::string_view pair = cookie.substr(0, cookie.find(';'));
  http::Request request;
  request.method = "GET";
  request.path = "/";
  request.headers.add("Cookie", std::string(pair));
  return request;
}

TEST_F(Login, EveryMethodButPostGetsThePage) {
  for (const char* method : {"GET", "HEAD", "PUT", "post", "DELETE", "OPTIONS"}) {
    const http::Response response = send(method, "username=admin&password=geheim");
    EXPECT_EQ(response.status, 200) << method;
    EXPECT_EQ(response.headers.get("Content-Type"), "text/html") << method;
    EXPECT_EQ(response.headers.get("X-Frame-Options"), "DENY") << method;
    EXPECT_EQ(response.headers.get("Content-Security-Policy"), "frame-ancestors 'none'") << method;
    EXPECT_EQ(response.body.text(), loginPage) << method;
    EXPECT_FALSE(response.headers.has("Set-Cookie")) << method;
  }
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
}

TEST_F(Login, CorrectCredentialsOpenASession) {
  const http::Response response = succeed();
  expectLoggedIn(response);
  const std::string cookie(response.headers.get("Set-Cookie"));
  ASSERT_TRUE(cookie.starts_with("session=")) << cookie;
  EXPECT_EQ(cookie.substr(8 + 64), "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_TRUE(isAuthenticated(requestWithCookieOf(response), sessions));
}

TEST_F(Login, ALoginKeepsEarlierSessions) {
  const http::Response first = succeed();
  const http::Response second = succeed("198.51.100.3:1");
  EXPECT_NE(first.headers.get("Set-Cookie"), second.headers.get("Set-Cookie"));
  EXPECT_TRUE(isAuthenticated(requestWithCookieOf(first), sessions));
  EXPECT_TRUE(isAuthenticated(requestWithCookieOf(second), sessions));
}

TEST_F(Login, AnythingButTheExactCredentialsFailsAndCounts) {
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

TEST_F(Login, TakesFieldsFromTheQueryAndPrefersTheBody) {
  expectLoggedIn(send("POST", "", "username=admin&password=geheim"));
  expectLoggedIn(send("POST", "username=admin&password=geheim", "username=nobody&password=falsch"));
  expectFailed(send("POST", "username=nobody&password=falsch", "username=admin&password=geheim"));
}

TEST_F(Login, UsesTheFieldsOfAFormThatCannotBeReadWhole) {
  expectLoggedIn(send("POST", "username=admin&password=geheim", "broken=%zz"));
}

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
  now += lockoutDuration - 1ns;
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
  now += lockoutDuration;  // the end itself is no longer locked
  expectLoggedIn(succeed());
  expectFailed(fail());
  expectFailed(fail());
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 2);
}

TEST_F(Login, AfterTheLockOutOneMoreFailureLocksAgainAtOnce) {
  for (int i = 0; i < 5; ++i) {
    fail();
  }
  now += lockoutDuration + 1s;
  expectFailed(fail());
  now += lockoutDuration - 1s;  // a new ten minutes from the sixth failure
  expectLocked(succeed());
  now += 1s;
  expectLoggedIn(succeed());
}

TEST_F(Login, EveryAnswerIsKeptOutOfCaches) {
  EXPECT_EQ(send("GET", "").headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(succeed().headers.get("Cache-Control"), "no-store");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fail().headers.get("Cache-Control"), "no-store");
  }
  EXPECT_EQ(send("GET", "").headers.get("Cache-Control"), "no-store");  // the 429
}

// The comparison starts the handler over on the heavy pool. The guess is taken in the first run,
// as the request arrives, and carried to the second: one per request, not one per run.
TEST_F(Login, ARequestThatMovesToTheHeavyPoolHoldsOneGuessAcrossBothRuns) {
  for (int i = 0; i < 4; ++i) {
    const http::Request request = loginRequest("POST", "username=admin&password=falsch");
    const std::optional<WouldBlock> moved = firstRunOnIoThread(request);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->kind(), WouldBlock::Kind::heavy);
    EXPECT_EQ(guessesLeft(), 4 - i);  // its own is in flight
    expectFailed(runAgain(request, *moved));
    EXPECT_EQ(lockout.failureCount("192.0.2.10"), i + 1);
  }
  const http::Request right = loginRequest("POST", "username=admin&password=geheim");
  const std::optional<WouldBlock> moved = firstRunOnIoThread(right);
  ASSERT_TRUE(moved);
  EXPECT_EQ(guessesLeft(), 0);
  expectLoggedIn(runAgain(right, *moved));
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
  EXPECT_EQ(guessesLeft(), 5);
}

TEST_F(Login, ARequestWhoseSecondRunNeverComesGivesItsGuessBack) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(firstRunOnIoThread(loginRequest("POST", "username=admin&password=falsch")));
  }
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 0);
  EXPECT_EQ(guessesLeft(), 5);
}

TEST_F(Login, WhatNeedsNoComparisonIsDecidedOnTheIoThread) {
  // A wrong user name costs no bcrypt run: it is counted where it arrived.
  EXPECT_FALSE(firstRunOnIoThread(loginRequest("POST", "username=nobody&password=falsch")));
  EXPECT_EQ(lockout.failureCount("192.0.2.10"), 1);
  for (int i = 0; i < 4; ++i) {
    expectFailed(fail());
  }
  // A locked-out client is answered at once, without moving.
  EXPECT_FALSE(firstRunOnIoThread(loginRequest("POST", "username=admin&password=geheim")));
  expectLocked(succeed());
}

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
  expectLocked(succeed("[::ffff:198.51.100.1]:3"));
  expectLoggedIn(succeed("198.51.100.2:1"));
}

}  // namespace
