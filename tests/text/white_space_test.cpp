/*
 * Checks trimWhiteSpace and commaSeparatedItems against tables of inputs and expected results,
 * with characters outside ASCII written as their UTF-8 bytes.
 */
#include "text/white_space.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

TEST(TrimWhiteSpace, RemovesEveryUnicodeWhiteSpaceAtBothEndsOnly) {
  // A hex escape runs on over every hex digit after it. The "p" of "pc" is none and ends it; a
  // text that began with a to f would need a split literal.
  const std::pair<std::string, std::string> cases[] = {
      {"  pc  ", "pc"},
      {"\t\n\v\f\rpc\r\n", "pc"},
      {"\xC2\x85pc\xC2\xA0", "pc"},                      // U+0085, U+00A0
      {"\xE1\x9A\x80pc\xE2\x80\x8A", "pc"},              // U+1680, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9pc\xE2\x80\xAF", "pc"},  // U+2028, U+2029, U+202F
      {"\xE2\x81\x9Fpc\xE3\x80\x80", "pc"},              // U+205F, U+3000
      {"my  pc", "my  pc"},
      {" my\xC2\xA0pc ", "my\xC2\xA0pc"},
      {"\xE2\x80\x8Bpc", "\xE2\x80\x8Bpc"},  // U+200B is no white space
      {"pc\xA0", "pc\xA0"},                  // a lone continuation byte is not U+00A0
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(lupre::text::trimWhiteSpace(in), out) << in;
  }
}

// The number of items is the number of commas plus one: "," gives two empty items, and a lone
// blank gives one.
TEST(CommaSeparatedItems, AreTrimmedAndKeptInOrderEmptyOnesIncluded) {
  using Items = std::vector<std::string_view>;
  const std::pair<std::string_view, Items> cases[] = {
      {"a", {"a"}},
      {" a , b\t,c ", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {" ", {""}},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(lupre::text::commaSeparatedItems(in), out) << in;
  }
}

}  // namespace
