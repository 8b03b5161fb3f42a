/*
 * Checks how a log line is put together: the local time, a space, the message, and a line feed
 * unless the message already ends with one.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/environment.hpp"

using namespace lupre;

namespace {

TEST(FormatLogLine, StampsLocalTimeAndEndsWithOneLineFeed) {
  // POSIX counts offsets west of Greenwich as positive, hence the minus sign; tzset makes the C
  // library take up the new value.
  base::setEnvironmentValue(
      "TZ", "XYZ-1");  // one hour east of UTC, spelled out so no time-zone files are needed
  ::tzset();
  const std::time_t when = 1798615722;  // 2026-12-30 07:28:42 UTC
  EXPECT_EQ(base::formatLogLine(when, "WoL server listening on :8080 (DB: ./machines.json)"),
            "2026/12/30 08:28:42 WoL server listening on :8080 (DB: ./machines.json)\n");
  EXPECT_EQ(base::formatLogLine(when, "already ends\n"), "2026/12/30 08:28:42 already ends\n");
  EXPECT_EQ(base::formatLogLine(when, ""), "2026/12/30 08:28:42 \n");
  EXPECT_EQ(base::formatLogLine(0, "x"), "1970/01/01 01:00:00 x\n");
}

}  // namespace
