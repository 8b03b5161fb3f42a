#include "files/byte_ranges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The ranges as "start+length" items, or "error: text".
std::string describe(std::string_view value, std::uint64_t size) {
  const auto parsed = http::parseByteRanges(value, size);
  if (!parsed.ok()) {
    return "error: " + parsed.error().text;
  }
  std::string text;
  for (const http::ByteRange& range : parsed.value()) {
    if (!text.empty()) {
      text += ' ';
    }
    text += std::to_string(range.start);
    text += '+';
    text += std::to_string(range.length);
  }
  return text;
}

TEST(ParseByteRanges, ReadsRangesAgainstTheSize) {
  const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
      {"bytes=0-0", 10, "0+1"},
      {"bytes=0-9", 10, "0+10"},
      {"bytes=2-5", 10, "2+4"},
      {"bytes=5-", 10, "5+5"},
      {"bytes=9-", 10, "9+1"},
      {"bytes=3-100", 10, "3+7"},
      {"bytes=-3", 10, "7+3"},
      {"bytes=-10", 10, "0+10"},
      {"bytes=-99", 10, "0+10"},
      {"bytes=0-1,4-5,-2", 10, "0+2 4+2 8+2"},
      {"bytes= 0-1 ,\t4-5\t", 10, "0+2 4+2"},
      {"bytes=1 - 2", 10, "1+2"},
      {"bytes=0-1,,", 10, "0+2"},
      {"bytes=0-1,10-20", 10, "0+2"},  // a range beyond the end is dropped
      {"bytes=5-5,5-5", 10, "5+1 5+1"},
      {"bytes=", 10, ""},
      {"bytes=0-18446744073709551615", 10, "0+10"},
  };
  for (const auto& [value, size, expected] : cases) {
    EXPECT_EQ(describe(value, size), expected) << value;
  }
}

TEST(ParseByteRanges, RefusesMalformedValues) {
  const std::tuple<const char*, std::uint64_t> cases[] = {
      {"", 10},
      {"bytes", 10},
      {"Bytes=0-1", 10},
      {"items=0-1", 10},
      {"bytes=5", 10},
      {"bytes=a-b", 10},
      {"bytes=5-2", 10},
      {"bytes=-", 10},
      {"bytes=--5", 10},
      {"bytes=-x", 10},
      {"bytes=+1-2", 10},
      {"bytes=1-+2", 10},
      {"bytes=0-1,junk", 10},
      {"bytes=18446744073709551616-", 10},
      {"bytes=0-1,5", 0},
  };
  for (const auto& [value, size] : cases) {
    const auto parsed = http::parseByteRanges(value, size);
    ASSERT_FALSE(parsed.ok()) << value;
    EXPECT_EQ(parsed.error().text, "invalid range") << value;
    EXPECT_FALSE(parsed.error().noOverlap) << value;
  }
}

TEST(ParseByteRanges, ReportsRangesThatMissTheContent) {
  const std::tuple<const char*, std::uint64_t> cases[] = {
      {"bytes=10-", 10}, {"bytes=10-20", 10}, {"bytes=11-2", 10}, {"bytes=10-20,30-", 10},
      {"bytes=0-", 0},   {"bytes=-5", 0},     {"bytes=-0", 10},
  };
  for (const auto& [value, size] : cases) {
    const auto parsed = http::parseByteRanges(value, size);
    ASSERT_FALSE(parsed.ok()) << value;
    EXPECT_EQ(parsed.error().text, "invalid range: failed to overlap") << value;
    EXPECT_TRUE(parsed.error().noOverlap) << value;
  }
}

}  // namespace
