/*
 * Tests how Range header values are parsed against a content size, and when the whole content
 * should be sent instead. Parsing gives either a list of starts and lengths or an error, whose
 * noOverlap flag tells ranges that miss the content from malformed values. The list then goes to
 * deservesWholeContent, which judges it by count, total size, overlap and order.
 */
#include "files/byte_ranges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lupre;

namespace {

// The ranges as "start+length" items, or "error: text".
std::string describe(std::string_view value, std::uint64_t size) {
  const auto parsed = files::parseByteRanges(value, size);
  if (!parsed.ok()) {
    return "error: " + parsed.error().text;
  }
  std::string text;
  for (const files::ByteRange& range : parsed.value()) {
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
  // An end past the last byte is cut, so 3-100 of 10 bytes gives 3+7, and a suffix longer than the
  // content starts at 0. The last row ends at the largest 64-bit number, where adding one to get
  // the length would wrap to zero.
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
  // 18446744073709551616 is one more than 64 bits hold. In the last row 0-1 misses the empty
  // content, yet the malformed item after it decides the error.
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
    const auto parsed = files::parseByteRanges(value, size);
    ASSERT_FALSE(parsed.ok()) << value;
    EXPECT_EQ(parsed.error().text, "invalid range") << value;
    EXPECT_FALSE(parsed.error().noOverlap) << value;
  }
}

TEST(ParseByteRanges, ReportsRangesThatMissTheContent) {
  // A start at or past the size is judged before the end is compared with it, so 11-2 misses ten
  // bytes, while 5-2 is malformed. The suffix -0 asks for no bytes and counts as a miss.
  const std::tuple<const char*, std::uint64_t> cases[] = {
      {"bytes=10-", 10}, {"bytes=10-20", 10}, {"bytes=11-2", 10}, {"bytes=10-20,30-", 10},
      {"bytes=0-", 0},   {"bytes=-5", 0},     {"bytes=-0", 10},
  };
  for (const auto& [value, size] : cases) {
    const auto parsed = files::parseByteRanges(value, size);
    ASSERT_FALSE(parsed.ok()) << value;
    EXPECT_EQ(parsed.error().text, "invalid range: failed to overlap") << value;
    EXPECT_TRUE(parsed.error().noOverlap) << value;
  }
}

// `count` ranges of `length` bytes, `step` bytes apart from `first` on (a negative step goes
// backwards).
std::string rangeList(int count, long first, long step, long length) {
  std::string value = "bytes=";
  for (int i = 0; i < count; ++i) {
    const long start = first + i * step;
    if (i > 0) {
      value += ',';
    }
    value += std::to_string(start);
    value += '-';
    // The end is inclusive, hence the minus one: rangeList(2, 1000, -10, 1) gives
    // bytes=1000-1000,990-990.
    value += std::to_string(start + length - 1);
  }
  return value;
}

TEST(ParseByteRanges, ChecksEveryRangeButKeepsOneBeyondTheLimit) {
  const auto many = files::parseByteRanges(rangeList(5000, 0, 10, 1), 1 << 20);
  ASSERT_TRUE(many.ok());
  // One range beyond the 100 that count is enough for deservesWholeContent to see that there were
  // too many.
  EXPECT_EQ(many.value().size(), 101u);
  // The malformed item comes long after the limit, so parsing must go on when no more ranges are
  // kept.
  EXPECT_EQ(describe(rangeList(5000, 0, 10, 1) + ",9-x", 1 << 20), "error: invalid range");
}

TEST(DeservesWholeContent, RefusesRangeSetsThatCostMoreThanTheyAsk) {
  constexpr std::uint64_t size = 1 << 20;
  // Twice 0-524288 is 1048578 bytes, two more than the content has. Eleven falling ranges make ten
  // steps backwards, which still pass; twelve make eleven and do not.
  const std::tuple<std::string, bool> cases[] = {
      {"bytes=0-9,20-29", false},
      {rangeList(100, 0, 10, 1), false},  // 100 ranges: the most that count
      {rangeList(101, 0, 10, 1), true},
      {rangeList(5000, 0, 10, 1), true},
      {"bytes=0-524288,0-524288", true},  // more than the whole
      {"bytes=0-99,50-149", false},       // two overlapping ranges
      {"bytes=0-99,50-149,120-199", true},
      {"bytes=0-99,0-0,500-599,550-649", true},  // two pairs overlap
      {"bytes=0-0,0-0,0-0", true},
      {"bytes=0-99,100-199,200-299", false},  // touching is no overlap
      {rangeList(11, 1000, -10, 1), false},   // ten small ranges out of order
      {rangeList(12, 1000, -10, 1), true},
      {rangeList(40, 80000, -2000, 1024), false},  // out of order, but none small
      {rangeList(60, 0, 10, 1), false},            // many small, in order
  };
  for (const auto& [value, whole] : cases) {
    const auto parsed = files::parseByteRanges(value, size);
    ASSERT_TRUE(parsed.ok()) << value;
    EXPECT_EQ(files::deservesWholeContent(parsed.value(), size), whole) << value;
  }
}

}  // namespace
