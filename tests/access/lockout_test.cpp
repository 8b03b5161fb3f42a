#include "access/lockout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/lockout_clock.hpp"

using namespace lupre;

namespace {

using namespace std::chrono_literals;

// With a way to fail several times in a row.
class Lockout : public testing_support::LockoutOnAClock {
 protected:
  // Fails `count` times, waiting out each lock-out on the way.
  void failTimes(int count) {
    for (int i = 0; i < count; ++i) {
      if (lockout.isLockedOut(key)) {
        now += access::lockoutDuration;
      }
      std::optional<access::LoginLockout::Guess> guess = lockout.takeGuess(key);
      ASSERT_TRUE(guess);
      guess->failed();
    }
  }
};

TEST_F(Lockout, AClientHasAtMostTheGuessesItWouldHaveOneAfterAnother) {
  struct Case {
    int failuresBefore;
    std::chrono::seconds waited;
    int guesses;
  };
  const Case cases[] = {
      {0, 0s, 5},
      {1, 0s, 4},
      {4, 0s, 1},
      {5, 0s, 0},                       // locked out
      {5, access::lockoutDuration, 1},  // lapsed: the next failure locks again at once
      {7, access::lockoutDuration, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.failuresBefore << " failures, then " << c.waited.count() << " s");
    lockout.clear(key);
    failTimes(c.failuresBefore);
    now += c.waited;
    EXPECT_EQ(takeAll(), c.guesses);
    EXPECT_FALSE(lockout.takeGuess(key));
    EXPECT_EQ(lockout.failureCount(key), c.failuresBefore);  // in flight is not yet counted
    held.clear();  // abandoned: every slot comes back uncounted
    EXPECT_EQ(takeAll(), c.guesses);
    held.clear();
    EXPECT_EQ(lockout.failureCount(key), c.failuresBefore);
  }
}

TEST_F(Lockout, EachFailedGuessIsCountedAndTheFifthLocksOut) {
  ASSERT_EQ(takeAll(), 5);
  for (int i = 0; i < 4; ++i) {
    held[i].failed();
  }
  EXPECT_FALSE(lockout.isLockedOut(key));
  held[4].failed();
  EXPECT_TRUE(lockout.isLockedOut(key));
  EXPECT_EQ(lockout.failureCount(key), 5);
  held.clear();  // ended guesses give nothing back a second time
  EXPECT_EQ(takeAll(), 0);
  now += access::lockoutDuration - 1ns;
  EXPECT_TRUE(lockout.isLockedOut(key));
  now += 1ns;
  EXPECT_FALSE(lockout.isLockedOut(key));
}

TEST_F(Lockout, ASuccessClearsTheClientAndTheGuessesStillInFlightCountAfterwards) {
  ASSERT_EQ(takeAll(), 5);
  held[0].succeeded();
  EXPECT_EQ(lockout.failureCount(key), 0);
  // Four are still in flight: the client may start one more.
  std::optional<access::LoginLockout::Guess> more = lockout.takeGuess(key);
  ASSERT_TRUE(more);
  EXPECT_FALSE(lockout.takeGuess(key));
  for (int i = 1; i < 5; ++i) {
    held[i].failed();
  }
  EXPECT_EQ(lockout.failureCount(key), 4);
  EXPECT_FALSE(lockout.isLockedOut(key));
  more->failed();
  EXPECT_TRUE(lockout.isLockedOut(key));
}

TEST_F(Lockout, ClientsAreCountedApart) {
  ASSERT_EQ(takeAll(), 5);
  EXPECT_TRUE(lockout.takeGuess("192.0.2.11"));
  EXPECT_TRUE(lockout.takeGuess("2001:db8::/64"));
}

}  // namespace
