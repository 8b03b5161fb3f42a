#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// From this many failed logins on, every failure locks the client out of the login.
inline constexpr std::int64_t lockoutThreshold = 5;
inline constexpr std::chrono::seconds lockoutDuration{600};

// The failed logins per client key and the end of each client's lock-out. Times come from a
// monotonic clock, so changes of the wall clock neither shorten nor lengthen a lock-out. The
// count is reset only by a successful login, so once past the threshold every further failure
// locks the client out again at once. loginLock is held for one short table step only.
class LoginLockout {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LoginLockout(Clock now = [] { return std::chrono::steady_clock::now(); });

  // True while the client's lock-out has not yet ended.
  bool isLockedOut(const std::string& clientKey) const;
  // Counts one failure; the one that reaches the threshold, and every later one, starts a
  // lock-out that ends lockoutDuration from now.
  void recordFailure(const std::string& clientKey);
  // After a successful login: the client starts again with no failures and no lock-out.
  void clear(const std::string& clientKey);
  std::int64_t failureCount(const std::string& clientKey) const;

 private:
  Clock now_;
  mutable std::mutex loginLock_;
  std::unordered_map<std::string, std::int64_t> failedLogins_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> lockedUntil_;
};

// The process's failed-login tables, empty at start.
LoginLockout& loginLockout();
