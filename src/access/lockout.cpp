#include "access/lockout.hpp"

#include <fmt/format.h>

#include <ctime>
#include <utility>

#include "base/log.hpp"
#include "text/quote.hpp"

namespace lupre::access {

namespace {

// What a client may still guess one after another before it is locked out: the rest up to the
// threshold, and once past it one, since that failure locks again at once.
std::int64_t guessesAllowed(std::int64_t failures) {
  // After 3 failures 2 guesses may run at once; from 5 failures on, just 1.
  return failures >= lockoutThreshold ? 1 : lockoutThreshold - failures;
}

template <typename Table>
typename Table::mapped_type valueOr(const Table& table, const std::string& key,
                                    typename Table::mapped_type absent) {
  // A lookup with find adds no entry for clients that were merely asked about.
  const auto entry = table.find(key);
  return entry == table.end() ? absent : entry->second;
}

// One line per lock-out, for the administrator and for tools that read the log: the client,
// its failures so far and the wall-clock end. Nothing of what the client sent is in it.
void logLockout(const std::string& clientKey, std::int64_t failures) {
  const std::time_t until = std::chrono::system_clock::to_time_t(
      std::chrono::system_clock::now() +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(lockoutDuration));
  base::logLine(fmt::format("login: client {} locked out after {} failed logins until {}",
                            text::escapeUnprintable(clientKey), failures,
                            base::formatLogTime(until)));
}

}  // namespace

LoginLockout::Guess::Guess(LoginLockout& table, std::string clientKey)
    : table_(&table), clientKey_(std::move(clientKey)) {}

// The source is left with a null table, so its destructor does not give the same slot back a
// second time.
LoginLockout::Guess::Guess(Guess&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), clientKey_(std::move(other.clientKey_)) {}

LoginLockout::Guess::~Guess() {
  if (table_ != nullptr) {
    table_->endGuess(clientKey_, [] {});
  }
}

void LoginLockout::Guess::succeeded() {
  // Cleared first so that the destructor does nothing later. A guess may be ended only once: after
  // succeeded or failed, the pointer is null and neither may be called again.
  LoginLockout* table = std::exchange(table_, nullptr);
  table->endGuess(clientKey_, [&] { table->clearLocked(clientKey_); });
}

void LoginLockout::Guess::failed() {
  LoginLockout* table = std::exchange(table_, nullptr);
  const auto now = table->now_();
  std::int64_t lockedOutAfter = 0;
  table->endGuess(clientKey_, [&] {
    const std::int64_t failures = ++table->failedLogins_[clientKey_];
    if (failures >= lockoutThreshold) {
      // A guess that passed the check before the lock-out began only lengthens it.
      if (!table->isLockedOutLocked(clientKey_, now)) {
        lockedOutAfter = failures;
      }
      table->lockedUntil_[clientKey_] = now + lockoutDuration;
    }
  });
  if (lockedOutAfter > 0) {
    logLockout(clientKey_, lockedOutAfter);
  }
}

LoginLockout::LoginLockout(Clock now) : now_(std::move(now)) {}

bool LoginLockout::isLockedOutLocked(const std::string& clientKey,
                                     std::chrono::steady_clock::time_point now) const {
  const auto entry = lockedUntil_.find(clientKey);
  // At the exact end time the client is free again. The old entry may stay, since it no longer has
  // any effect.
  return entry != lockedUntil_.end() && now < entry->second;
}

bool LoginLockout::hasGuessLeftLocked(const std::string& clientKey,
                                      std::chrono::steady_clock::time_point now) const {
  return !isLockedOutLocked(clientKey, now) &&
         valueOr(guessesInFlight_, clientKey, 0) <
             guessesAllowed(valueOr(failedLogins_, clientKey, 0));
}

void LoginLockout::clearLocked(const std::string& clientKey) {
  failedLogins_.erase(clientKey);
  lockedUntil_.erase(clientKey);
}

template <typename Outcome>
void LoginLockout::endGuess(const std::string& clientKey, Outcome outcome) {
  // `outcome` runs with this lock held and must not call the public methods, which take the same
  // non-recursive mutex.
  const std::lock_guard lock(loginLock_);
  const auto entry = guessesInFlight_.find(clientKey);
  // The entry must exist: takeGuess counted this guess, and it is removed only when the last one
  // ends.
  if (--entry->second == 0) {
    guessesInFlight_.erase(entry);
  }
  // In the same lock step as the returned slot; otherwise another request could take the slot
  // before the failure is counted.
  outcome();
}

bool LoginLockout::isLockedOut(const std::string& clientKey) const {
  const auto now = now_();
  const std::lock_guard lock(loginLock_);
  return isLockedOutLocked(clientKey, now);
}

std::optional<LoginLockout::Guess> LoginLockout::takeGuess(const std::string& clientKey) {
  // Copied first: once the slot is taken, nothing may throw before the guess holds it.
  std::string key = clientKey;
  const auto now = now_();
  {
    const std::lock_guard lock(loginLock_);
    if (!hasGuessLeftLocked(key, now)) {
      return std::nullopt;
    }
    ++guessesInFlight_[key];
  }
  return Guess(*this, std::move(key));
}

void LoginLockout::clear(const std::string& clientKey) {
  const std::lock_guard lock(loginLock_);
  // Guesses in flight keep their slots, which their own ends still have to give back.
  clearLocked(clientKey);
}

std::int64_t LoginLockout::failureCount(const std::string& clientKey) const {
  const std::lock_guard lock(loginLock_);
  return valueOr(failedLogins_, clientKey, 0);
}

}  // namespace lupre::access
