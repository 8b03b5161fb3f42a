#include "access/lockout.hpp"

#include <optional>

LoginLockout::LoginLockout(Clock now) : now_(std::move(now)) {}

bool LoginLockout::isLockedOut(const std::string& clientKey) const {
  std::optional<std::chrono::steady_clock::time_point> end;
  {
    const std::lock_guard lock(loginLock_);
    if (const auto entry = lockedUntil_.find(clientKey); entry != lockedUntil_.end()) {
      end = entry->second;
    }
  }
  return end && now_() < *end;
}

void LoginLockout::recordFailure(const std::string& clientKey) {
  const auto now = now_();
  const std::lock_guard lock(loginLock_);
  if (++failedLogins_[clientKey] >= lockoutThreshold) {
    lockedUntil_[clientKey] = now + lockoutDuration;
  }
}

void LoginLockout::clear(const std::string& clientKey) {
  const std::lock_guard lock(loginLock_);
  failedLogins_.erase(clientKey);
  lockedUntil_.erase(clientKey);
}

std::int64_t LoginLockout::failureCount(const std::string& clientKey) const {
  const std::lock_guard lock(loginLock_);
  const auto entry = failedLogins_.find(clientKey);
  return entry == failedLogins_.end() ? 0 : entry->second;
}

LoginLockout& loginLockout() {
  static LoginLockout lockout;
  return lockout;
}
