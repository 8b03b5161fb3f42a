/*
 * Checks the escaping of text for use inside a script string, comparing whole outputs. The tests
 * divide the input between them: the listed replacements, the remaining control characters, text
 * that must pass unchanged, and mixed input that tries to end the string or the script element.
 */
#include "text/script_escape.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

std::string escapeScriptString(std::string_view value) {
  std::string out;
  lupre::text::appendScriptStringEscaped(out, value);
  return out;
}

TEST(ScriptEscape, ReplacesTheListedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"\t", "\\t"},
      {"\n", "\\n"},
      {"\f", "\\f"},
      {"\r", "\\r"},
      {"\v", "\\u000b"},
      {"\"", "\\u0022"},
      {"&", "\\u0026"},
      {"'", "\\u0027"},
      {"+", "\\u002b"},
      {"/", "\\/"},
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"\\", "\\\\"},
      {"`", "\\u0060"},
      {"\xE2\x80\xA8", "\\u2028"},
      {"\xE2\x80\xA9", "\\u2029"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escapeScriptString(in), out) << in;
  }
}

TEST(ScriptEscape, WritesOtherControlCharactersAsUnicodeEscapes) {
  for (int c = 0; c < 0x20; ++c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      continue;
    }
    EXPECT_EQ(escapeScriptString(std::string(1, static_cast<char>(c))), fmt::format("\\u{:04x}", c))
        << "byte " << c;
  }
}

TEST(ScriptEscape, LeavesEveryOtherTextAlone) {
  // E2 80 A7 and E2 80 AA are the direct neighbours of the two escaped separators, so a match on
  // the first two bytes alone would fail here.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"PC 01-a_b.c~d=e;f:g!h?i#j%k@l[m]n{o}p|q^r*s$t(u),v",
       "PC 01-a_b.c~d=e;f:g!h?i#j%k@l[m]n{o}p|q^r*s$t(u),v"},
      {"\x7F", "\x7F"},
      {"B\xC3\xBCro \xE2\x80\xA7\xE2\x80\xAA", "B\xC3\xBCro \xE2\x80\xA7\xE2\x80\xAA"},
      {"cut \xE2\x80", "cut \xE2\x80"},  // a truncated sequence is no separator
      {"\xFF\xA8", "\xFF\xA8"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escapeScriptString(in), out) << in;
  }
}

TEST(ScriptEscape, HostileNamesCannotLeaveTheString) {
  // In the third case the backslash must be doubled, or it would pair with the backslash of the
  // quote's escape and leave u0027 as plain text.
  const std::pair<std::string, std::string> cases[] = {
      {"x');alert(1);//", "x\\u0027);alert(1);\\/\\/"},
      {"</script><b>", "\\u003c\\/script\\u003e\\u003cb\\u003e"},
      {"a\\'b", "a\\\\\\u0027b"},
      {"line\xE2\x80\xA8"
       "break\nhere",
       "line\\u2028break\\nhere"},
      {"${x}`", "${x}\\u0060"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escapeScriptString(in), out) << in;
  }
}

}  // namespace
