#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/guard.hpp"
#include "access/lockout.hpp"
#include "access/login.hpp"
#include "bcrypt_hash.hpp"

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

http::Request loginRequest(std::string body) {
  http::Request request;
  request.method = "POST";
  request.target = "/login";
  request.path = "/login";
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.body = std::move(body);
  request.remoteAddr = "203.0.113.5:50000";
  return request;
}

TEST(LoginConcurrency, NoFailureIsLost) {
  LoginLockout lockout;
  runTogether([&](int) { lockout.recordFailure("203.0.113.5"); });
  EXPECT_EQ(lockout.failureCount("203.0.113.5"), attempts);
  EXPECT_TRUE(lockout.isLockedOut("203.0.113.5"));
}

TEST(LoginConcurrency, EveryRefusedLoginIsCountedAndNoLockedOneIs) {
  LoginLockout lockout;
  const std::string hash = makeBcryptHash("geheim");
  std::atomic<int> refused = 0;
  std::atomic<int> other = 0;
  runTogether([&](int i) {
    // Half with a wrong name (no bcrypt run), half with a wrong password.
    const http::Request request =
        loginRequest(i % 2 ? "username=admin&password=falsch" : "username=nobody&password=x");
    http::Response response;
    answerLogin(response, request, {"admin", hash, false, lockout});
    if (response.status == 401) {
      ++refused;
    } else if (response.status != 429) {
      ++other;
    }
  });
  EXPECT_EQ(other, 0);
  // Attempts that passed the lock-out check before the fifth failure was recorded still count.
  EXPECT_GE(refused, lockoutThreshold);
  EXPECT_EQ(lockout.failureCount("203.0.113.5"), refused);
  EXPECT_TRUE(lockout.isLockedOut("203.0.113.5"));
}

TEST(LoginConcurrency, SimultaneousLoginsEachGetTheirOwnSession) {
  LoginLockout lockout;
  const std::string hash = makeBcryptHash("geheim");
  std::vector<std::string> cookies(attempts);
  runTogether([&](int i) {
    http::Response response;
    answerLogin(response, loginRequest("username=admin&password=geheim"),
                {"admin", hash, false, lockout});
    cookies[i] = std::string(response.headers.get("Set-Cookie"));
  });
  std::set<std::string> distinct;
  for (const std::string& cookie : cookies) {
    ASSERT_TRUE(cookie.starts_with("session=")) << cookie;
    distinct.insert(cookie);
    http::Request request;
    request.method = "GET";
    request.headers.add("Cookie", cookie.substr(0, cookie.find(';')));
    EXPECT_TRUE(isAuthenticated(request)) << cookie;
  }
  EXPECT_EQ(distinct.size(), cookies.size());
}

}  // namespace
