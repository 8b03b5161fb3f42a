/*
 * Checks the conversion between time_t and the date texts used in HTTP headers. Formatting writes
 * a single form, while parsing accepts that form and two older ones, so the tests cover each
 * direction alone and then a round trip. All times are in UTC, and a text that cannot be parsed
 * gives an empty result.
 */
#include "http/http_date.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace {

// 2006-01-02 15:04:05 UTC, a Monday.
constexpr std::time_t referenceTime = 1136214245;

TEST(FormatHttpDate, WritesImfFixdateInUtc) {
  // The cases sit on edges: a leap day, the last second of a year, one second before the epoch,
  // which needs a negative time, and the last second that fits a four-digit year.
  const std::pair<std::time_t, const char*> cases[] = {
      {referenceTime, "Mon, 02 Jan 2006 15:04:05 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1704067199, "Sun, 31 Dec 2023 23:59:59 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& [when, text] : cases) {
    EXPECT_EQ(http::formatHttpDate(when), text) << when;
  }
}

TEST(ParseHttpDate, ReadsAllThreeForms) {
  // The hour may have a single digit: "5:04:05" is ten hours before 15:04:05, hence the
  // subtraction of 10 * 3600. Names of days and months match in any letter case.
  const std::pair<const char*, std::time_t> cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", referenceTime},
      {"Monday, 02-Jan-06 15:04:05 GMT", referenceTime},
      {"Mon Jan  2 15:04:05 2006", referenceTime},
      {"Mon Jan 02 15:04:05 2006", referenceTime},
      {"Mon Jan 2 15:04:05 2006", referenceTime},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},         // 70 is of the 1900s
      {"Monday, 31-Dec-68 23:59:59 GMT", 3124223999},  // 68 is of the 2000s
      {"mon, 02 JAN 2006 15:04:05 GMT", referenceTime},
      {"Mon, 02 Jan 2006 5:04:05 GMT", referenceTime - 10 * 3600},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      // The day name is only read, not checked against the date.
      {"Fri, 02 Jan 2006 15:04:05 GMT", referenceTime},
  };
  for (const auto& [text, when] : cases) {
    const auto parsed = http::parseHttpDate(text);
    // Stops the test on an empty result, since reading its value in the next check would be
    // undefined.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, when) << text;
  }
}

TEST(ParseHttpDate, RefusesMalformedOrImpossibleDates) {
  // Each text breaks one of the accepted forms or names an impossible time. 29 February is refused
  // for 2100 but accepted for 2000, because a century is a leap year only if 400 divides it.
  // Minutes need two digits, unlike hours, and second 60 is refused, so leap seconds cannot be
  // expressed.
  for (const char* text : {
           "",
           "Mon, 02 Jan 2006 15:04:05",
           "Mon, 02 Jan 2006 15:04:05 UTC",
           "Mon, 02 Jan 2006 15:04:05 GMT ",
           " Mon, 02 Jan 2006 15:04:05 GMT",
           "Mon, 2 Jan 2006 15:04:05 GMT",
           "Mon, 02 Jan 06 15:04:05 GMT",
           "Mon, 02 Jan 2006 15:4:05 GMT",
           "Mon, 02 Foo 2006 15:04:05 GMT",
           "Xyz, 02 Jan 2006 15:04:05 GMT",
           "Mon, 30 Feb 2000 00:00:00 GMT",
           "Mon, 29 Feb 2100 00:00:00 GMT",
           "Mon, 00 Jan 2006 00:00:00 GMT",
           "Mon, 02 Jan 2006 24:00:00 GMT",
           "Mon, 02 Jan 2006 23:60:00 GMT",
           "Mon, 02 Jan 2006 23:59:60 GMT",
           "Mon, 02 Jan 2006 -1:04:05 GMT",
           "Mon, 02-Jan-06 15:04:05 GMT",
           "Monday, 02-Jan-2006 15:04:05 GMT",
           "Mon Jan  2 15:04:05 06",
           "Mon Jan   2 15:04:05 2006",
           "2006-01-02T15:04:05Z",
       }) {
    EXPECT_FALSE(http::parseHttpDate(text)) << text;
  }
}

TEST(HttpDate, ReadsBackWhatItWrites) {
  // The last value is the start of the year 2100, which is beyond the range of a signed 32-bit
  // time.
  for (const std::time_t when : {std::time_t{0}, referenceTime, std::time_t{4102444800}}) {
    EXPECT_EQ(http::parseHttpDate(http::formatHttpDate(when)), when);
  }
}

}  // namespace
