#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/guard.hpp"
#include "access/lockout.hpp"
#include "access/login.hpp"
#include "bcrypt_hash.hpp"
#include "support/answer_here.hpp"

using namespace lupre;

namespace {

constexpr int attempts = 100;

// Runs `work(i)` on `attempts` threads that all start at the same moment.
template <typename Work>
void runTogether(Work work) {
  std::barrier start(attempts);
  std::vector<std::thread> threads;
  for (int i = 0; i < attempts; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      work(i);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

http::Request loginRequest(std::string body, std::string remoteAddr = "203.0.113.5:50000") {
  http::Request request;
  request.method = "POST";
  request.target = "/login";
  request.path = "/login";
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.body = std::move(body);
  request.remoteAddr = std::move(remoteAddr);
  return request;
}

// Guesses are taken and counted under the lock: none is lost, and no more than the threshold
// get a slot however many start at once.
TEST(LoginConcurrency, NoFailureIsLostAndNoGuessIsTakenBeyondTheThreshold) {
  access::LoginLockout lockout;
  std::atomic<int> taken = 0;
  runTogether([&](int) {
    if (std::optional<access::LoginLockout::Guess> guess = lockout.takeGuess("203.0.113.5")) {
      ++taken;
      guess->failed();
    }
  });
  EXPECT_EQ(taken, access::lockoutThreshold);
  EXPECT_EQ(lockout.failureCount("203.0.113.5"), access::lockoutThreshold);
  EXPECT_TRUE(lockout.isLockedOut("203.0.113.5"));
}

// After a lock-out has ended, exactly one guess of a burst decides.
TEST(LoginConcurrency, AfterTheLockOutABurstGetsOneGuess) {
  std::atomic<std::chrono::steady_clock::duration> elapsed{};
  const auto start = std::chrono::steady_clock::now();
  access::LoginLockout lockout{[&] { return start + elapsed.load(); }};
  for (int i = 0; i < access::lockoutThreshold; ++i) {
    lockout.takeGuess("203.0.113.5")->failed();
  }
  elapsed = access::lockoutDuration;
  std::atomic<int> taken = 0;
  runTogether([&](int) {
    if (std::optional<access::LoginLockout::Guess> guess = lockout.takeGuess("203.0.113.5")) {
      ++taken;
      guess->failed();
    }
  });
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(lockout.failureCount("203.0.113.5"), access::lockoutThreshold + 1);
  EXPECT_TRUE(lockout.isLockedOut("203.0.113.5"));
}

TEST(LoginConcurrency, EveryRefusedLoginIsCountedAndNoLockedOneIs) {
  access::LoginLockout lockout;
  access::SessionTable sessions;
  const std::string hash = makeBcryptHash("geheim");
  std::atomic<int> refused = 0;
  std::atomic<int> other = 0;
  runTogether([&](int i) {
    // Half with a wrong name (no bcrypt run), half with a wrong password.
    const http::Request request =
        loginRequest(i % 2 ? "username=admin&password=falsch" : "username=nobody&password=x");
    const http::Response response = testing_support::answerHere(
        [&](http::Response& answer, const http::Request& asked) {
          return access::answerLogin(
              answer, asked, {"admin", hash, false, [] { return false; }, lockout, sessions});
        },
        request);
    if (response.status == 401) {
      ++refused;
    } else if (response.status != 429) {
      ++other;
    }
  });
  EXPECT_EQ(other, 0);
  // Each guess is counted before its comparison, so a burst gets no more than one after another.
  EXPECT_EQ(refused, access::lockoutThreshold);
  EXPECT_EQ(lockout.failureCount("203.0.113.5"), refused);
  EXPECT_TRUE(lockout.isLockedOut("203.0.113.5"));
}

// From as many clients: one client has no more than lockoutThreshold logins in flight.
TEST(LoginConcurrency, SimultaneousLoginsEachGetTheirOwnSession) {
  access::LoginLockout lockout;
  access::SessionTable sessions;
  const std::string hash = makeBcryptHash("geheim");
  std::vector<std::string> cookies(attempts);
  runTogether([&](int i) {
    const http::Response response = testing_support::answerHere(
        [&](http::Response& answer, const http::Request& asked) {
          return access::answerLogin(
              answer, asked, {"admin", hash, false, [] { return false; }, lockout, sessions});
        },
        loginRequest("username=admin&password=geheim",
                     "203.0.113." + std::to_string(i) + ":50000"));
    cookies[i] = std::string(response.headers.get("Set-Cookie"));
  });
  std::set<std::string> distinct;
  for (const std::string& cookie : cookies) {
    ASSERT_TRUE(cookie.starts_with("session=")) << cookie;
    distinct.insert(cookie);
    http::Request request;
    request.method = "GET";
    request.headers.add("Cookie", cookie.substr(0, cookie.find(';')));
    EXPECT_TRUE(access::isAuthenticated(request, sessions)) << cookie;
  }
  EXPECT_EQ(distinct.size(), cookies.size());
}

}  // namespace
