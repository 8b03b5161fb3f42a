// A kind of log line that clients can cause: the first at once, then one an interval at most,
// with the count since the last.
#include "base/limited_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace lupre;

namespace {

TEST(LimitedLog, TheFirstAtOnceThenOneAnIntervalWithTheCountSinceTheLast) {
  base::LimitedLog log(std::chrono::milliseconds(50));
  EXPECT_EQ(log.add(), 1U);
  EXPECT_EQ(log.add(), std::nullopt);
  EXPECT_EQ(log.add(3), std::nullopt);
  EXPECT_EQ(log.add(0), std::nullopt) << "nothing happened: no line";
  std::optional<std::size_t> since;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t more = 0;
  while (!(since = log.add()) && std::chrono::steady_clock::now() < deadline) {
    ++more;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(since, 1 + 3 + more + 1) << "every one since the last line, this one included";
  EXPECT_EQ(log.add(), std::nullopt) << "and the next interval begins";
}

TEST(LimitedLog, TheLineSaysHowManyCame) {
  EXPECT_EQ(base::withCount("http: TLS handshake error from 1.2.3.4:5: EOF", 431'316),
            "http: TLS handshake error from 1.2.3.4:5: EOF (431316 since the last such line)");
}

}  // namespace
