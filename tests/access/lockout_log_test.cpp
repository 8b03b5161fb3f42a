// The lock-out's log line, read from standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "access/lockout.hpp"
#include "base/log.hpp"
#include "support/lockout_clock.hpp"
#include "wake/output_capture.hpp"

using namespace lupre;

namespace {

using namespace std::chrono_literals;

using Lockout = testing_support::LockoutOnAClock;

// Each lock-out, and only the start of one, writes a line that tools reading the log can act
// on: the client, its failures so far, and when the lock-out ends on the wall clock.
TEST_F(Lockout, EachLockOutWritesOneLine) {
  const OutputCapture log(STDERR_FILENO);
  const std::time_t start = std::time(nullptr);
  ASSERT_EQ(takeAll(), 5);
  for (int i = 0; i < 4; ++i) {
    held[i].failed();
  }
  EXPECT_EQ(log.text(), "");
  held[4].failed();
  now += access::lockoutDuration;
  std::optional<access::LoginLockout::Guess> again = lockout.takeGuess(key);
  ASSERT_TRUE(again);
  again->failed();
  const std::time_t end = std::time(nullptr);

  static const std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d login: client 192\.0\.2\.10 locked out after (\d+) )"
      R"(failed logins until (\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)\n)");
  const std::string text = log.text();
  std::vector<std::string> counts;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), line);
       match != std::sregex_iterator(); ++match) {
    counts.push_back((*match)[1]);
    // The same format as the line's own time, so the texts order as the times do.
    const std::string until = (*match)[2];
    EXPECT_GE(until, base::formatLogTime(start + 600)) << text;
    EXPECT_LE(until, base::formatLogTime(end + 600)) << text;
  }
  EXPECT_EQ(counts, (std::vector<std::string>{"5", "6"})) << text;
  EXPECT_EQ(std::ranges::count(text, '\n'), 2) << text;
}

}  // namespace
