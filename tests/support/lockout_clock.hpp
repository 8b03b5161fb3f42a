#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "access/lockout.hpp"

namespace lupre::testing_support {

// The failed-login tables on a clock the test moves by hand, for one client.
class LockoutOnAClock : public ::testing::Test {
 protected:
  static constexpr const char* key = "192.0.2.10";

  // Takes guesses until one is refused and gives how many were taken; they stay in flight.
  int takeAll() {
    while (std::optional<access::LoginLockout::Guess> guess = lockout.takeGuess(key)) {
      held.push_back(std::move(*guess));
    }
    return static_cast<int>(held.size());
  }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  access::LoginLockout lockout{[this] { return now; }};
  std::vector<access::LoginLockout::Guess> held;
};

}  // namespace lupre::testing_support
