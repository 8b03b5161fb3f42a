#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace lupre::access {

// From this many failed logins on, every failure locks the client out of the login.
inline constexpr std::int64_t lockoutThreshold = 5;
inline constexpr std::chrono::seconds lockoutDuration{600};

// The failed logins per client key and the end of each client's lock-out. Times come from a
// monotonic clock, so changes of the wall clock neither shorten nor lengthen a lock-out. The
// count is reset only by a successful login, so once past the threshold every further failure
// locks the client out again at once. loginLock is held for one short table step only.
//
// A guess is counted before its password is compared, not after: it takes a slot, and a client
// has at most as many slots as it would have guesses one after another (lockoutThreshold when
// fresh, fewer after failures, one once a lock-out has ended). Otherwise every guess that
// arrives while others are still in their comparison would pass the check, and a burst would
// get as many guesses as it can start at once.
class LoginLockout {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // One guess in flight. Its end says what it was: a success clears the client, a failure is
  // counted. One that ends neither way (its run was abandoned) gives its slot back uncounted.
  class Guess {
   public:
    Guess(Guess&& other) noexcept;
    Guess& operator=(Guess&&) = delete;
    Guess(const Guess&) = delete;
    Guess& operator=(const Guess&) = delete;
    ~Guess();

    // The client starts again with no failures and no lock-out.
    void succeeded();
    // Counts one failure; the one that reaches the threshold, and every later one, starts a
    // lock-out that ends lockoutDuration from now.
    void failed();

   private:
    friend class LoginLockout;
    Guess(LoginLockout& table, std::string clientKey);

    LoginLockout* table_;  // null once the guess has ended
    std::string clientKey_;
  };

  explicit LoginLockout(Clock now = [] { return std::chrono::steady_clock::now(); });

  // True while the client's lock-out has not yet ended.
  bool isLockedOut(const std::string& clientKey) const;
  // The lock-out check and the slot in one step: nullopt while the client is locked out or has
  // all the guesses in flight that it may make; the caller answers as if it were locked out.
  std::optional<Guess> takeGuess(const std::string& clientKey);
  // The client starts again with no failures and no lock-out, as after a successful guess.
  void clear(const std::string& clientKey);
  std::int64_t failureCount(const std::string& clientKey) const;

 private:
  // The next three need loginLock_ held.
  bool isLockedOutLocked(const std::string& clientKey,
                         std::chrono::steady_clock::time_point now) const;
  bool hasGuessLeftLocked(const std::string& clientKey,
                          std::chrono::steady_clock::time_point now) const;
  void clearLocked(const std::string& clientKey);
  // Ends a guess: the slot goes back, then `outcome` runs, all under loginLock_.
  template <typename Outcome>
  void endGuess(const std::string& clientKey, Outcome outcome);

  Clock now_;
  mutable std::mutex loginLock_;
  std::unordered_map<std::string, std::int64_t> failedLogins_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> lockedUntil_;
  // Only clients with a guess in flight have an entry, so this holds no more than the guesses
  // being compared at the moment.
  std::unordered_map<std::string, std::int64_t> guessesInFlight_;
};

}  // namespace lupre::access
