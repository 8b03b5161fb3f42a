#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Trim, HttpSpaceIsSpaceAndTabOnlyAsciiSpaceAddsLineEnds) {
  struct Case {
    std::string_view text;
    std::string_view http;
    std::string_view ascii;
  };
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
    EXPECT_EQ(trimHttpSpace(c.text), c.http) << c.text;
    EXPECT_EQ(trimAsciiSpace(c.text), c.ascii) << c.text;
  }
}

TEST(Trim, GivesAViewIntoTheText) {
  const std::string text = "  value  ";
  EXPECT_EQ(trimHttpSpace(text).data(), text.data() + 2);
}

TEST(TokenChars, HttpAndMimeTokensPartOnlyAtBraces) {
  struct Case {
    std::string_view characters;
    bool http;
    bool mime;
  };
  const Case cases[] = {
      {"azAZ09!#$%&'*+-.^_`|~", true, true},
      {"{}", false, true},
      {"()<>@,;:\\\"/[]?=", false, false},
      {std::string_view(" \t\r\n\0\x1F\x7F\x80\xFF", 9), false, false},
  };
  for (const Case& c : cases) {
    for (const char character : c.characters) {
      EXPECT_EQ(isHttpTokenChar(character), c.http) << static_cast<int>(character);
      EXPECT_EQ(isMimeTokenChar(character), c.mime) << static_cast<int>(character);
    }
  }
  for (const char special : std::string_view("()<>@,;:\\\"/[]?=")) {
    EXPECT_TRUE(isMimeSpecial(special)) << special;
  }
  EXPECT_FALSE(isMimeSpecial('{'));
  EXPECT_FALSE(isMimeSpecial('\0'));
}

TEST(ToLowerAscii, LowersAsciiCapitalsAlone) {
  EXPECT_EQ(toLowerAscii(std::string_view("AZaz09@[`{\xC3\x89")), "azaz09@[`{\xC3\x89");
  EXPECT_EQ(toLowerAscii('Q'), 'q');
  EXPECT_EQ(toLowerAscii('\xC9'), '\xC9');
}

}  // namespace
