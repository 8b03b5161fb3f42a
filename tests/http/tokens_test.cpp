/*
 * Checks character by character which bytes two kinds of token allow, and which ones count as MIME
 * separators.
 */
#include "http/tokens.hpp"

#include <gtest/gtest.h>

#include <string_view>

using namespace lupre;

namespace {

TEST(TokenChars, HttpAndMimeTokensPartOnlyAtBraces) {
  struct Case {
    std::string_view characters;
    bool http;
    bool mime;
  };
  // The last row gives its length, 9, because it holds a zero byte at which the view would
  // otherwise end after four characters.
  const Case cases[] = {
      {"azAZ09!#$%&'*+-.^_`|~", true, true},
      {"{}", false, true},
      {"()<>@,;:\\\"/[]?=", false, false},
      {std::string_view(" \t\r\n\0\x1F\x7F\x80\xFF", 9), false, false},
  };
  for (const Case& c : cases) {
    for (const char character : c.characters) {
      EXPECT_EQ(http::isHttpTokenChar(character), c.http) << static_cast<int>(character);
      EXPECT_EQ(http::isMimeTokenChar(character), c.mime) << static_cast<int>(character);
    }
  }
  for (const char special : std::string_view("()<>@,;:\\\"/[]?=")) {
    EXPECT_TRUE(http::isMimeSpecial(special)) << special;
  }
  EXPECT_FALSE(http::isMimeSpecial('{'));
  // Neither kind of token allows a zero byte, yet it is no separator either.
  EXPECT_FALSE(http::isMimeSpecial('\0'));
}

}  // namespace
