/*
 * Runs the ASCII text helpers over tables of inputs: trimming in two strengths, lowering, and
 * comparing without regard to case. The tables mix in bytes above 0x7F and embedded zero bytes,
 * which the helpers must treat as ordinary characters.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace lupre;

namespace {

TEST(Trim, HttpSpaceIsSpaceAndTabOnlyAsciiSpaceAddsLineEnds) {
  struct Case {
    std::string_view text;
    std::string_view http;
    std::string_view ascii;
  };
  // Views with an explicit length keep the zero bytes inside; built from the bare literal they
  // would end at the first one.
  const Case cases[] = {
      {"", "", ""},
      {" \t ", "", ""},
      {" \t a b \t", "a b", "a b"},
      {"\r\n a \r\n", "\r\n a \r\n", "a"},
      {"\ta\r", "a\r", "a"},
      {"\va\f", "\va\f", "\va\f"},
      {"\xC2\xA0"
       "a",
       "\xC2\xA0"
       "a",
       "\xC2\xA0"
       "a"},
      {std::string_view(" \0a\0 ", 5), std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::trimHttpSpace(c.text), c.http) << c.text;
    EXPECT_EQ(base::trimAsciiSpace(c.text), c.ascii) << c.text;
  }
}

TEST(Trim, GivesAViewIntoTheText) {
  const std::string text = "  value  ";
  // Two leading spaces are skipped, so the view starts at offset 2 of the same buffer; a copy
  // would fail here.
  EXPECT_EQ(base::trimHttpSpace(text).data(), text.data() + 2);
}

TEST(ToLowerAscii, LowersAsciiCapitalsAlone) {
  // The four signs sit directly beside the letter ranges, so a bound that is off by one would
  // change one of them.
  EXPECT_EQ(base::toLowerAscii(std::string_view("AZaz09@[`{\xC3\x89")), "azaz09@[`{\xC3\x89");
  EXPECT_EQ(base::toLowerAscii('Q'), 'q');
  EXPECT_EQ(base::toLowerAscii('\xC9'), '\xC9');
}

TEST(EqualsIgnoringCase, IgnoresAsciiCaseAloneAndNeedsTheSameLength) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // '@' and '`', like '[' and '{', differ only in bit 0x20, so a comparison that merely masks that
  // bit would call them equal.
  const Case cases[] = {
      {"", "", true},
      {"Keep-Alive", "keep-ALIVE", true},
      {"close", "closed", false},
      {"clos", "close", false},
      {"@[`{", "`{@[", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
