#include "text/quote.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/printable.hpp"

using namespace lupre;

namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"pc 1", R"("pc 1")"},
      {"it's <a&b>", R"("it's <a&b>")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      // Bytes that are not valid UTF-8, each on its own: a stray continuation byte, a lead
      // byte without its continuation, an overlong form, a surrogate, a value above U+10FFFF.
      {"\x80", R"("\x80")"},
      {"\xff", R"("\xff")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"a\xe2\x82z", R"("a\xe2\x82z")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      // Printable characters outside ASCII stay as they are.
      {"\xc3\xa9\xe6\x97\xa5", "\"\xc3\xa9\xe6\x97\xa5\""},  // é日
      {"e\xcc\x81", "\"e\xcc\x81\""},                        // combining acute accent
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                  // U+FFFD itself is a symbol
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},          // U+1F600
      {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},          // U+10000, a letter
      // Characters that are not printable.
      {"\xc2\x85", R"("\u0085")"},              // a C1 control
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space
      {"\xe3\x80\x80", R"("\u3000")"},          // ideographic space
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero width space (format)
      {"\xe2\x80\xa8", R"("\u2028")"},          // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xcd\xb8", R"("\u0378")"},              // unassigned
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (format)
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // a noncharacter
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(text::quote(in), out) << out;
  }
}

TEST(EscapeUnprintable, EscapesAsQuoteDoesButLeavesPrintableTextAlone) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {R"(it's "a\b" <c>)", R"(it's "a\b" <c>)"},
      {"pc\n2006/01/02 15:04:05 forged", R"(pc\n2006/01/02 15:04:05 forged)"},
      {"a\r\tb", R"(a\r\tb)"},
      {std::string("\0\x1b[2J\x7f", 6), R"(\x00\x1b[2J\x7f)"},
      {"bad\xffx", R"(bad\xffx)"},
      {"\xc2\x85\xe2\x80\xa8\xe2\x80\xae", R"(\u0085\u2028\u202e)"},  // NEL, LS, RLO
      {"B\xc3\xbcro \xe6\x97\xa5", "B\xc3\xbcro \xe6\x97\xa5"},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(text::escapeUnprintable(value), escaped) << text::quote(value);
  }
}

TEST(IsPrintable, FollowsTheGeneralCategories) {
  const std::pair<char32_t, bool> cases[] = {
      {U' ', true},      {U'~', true},      {0x1F, false},   {0x7F, false},    {0xA0, false},
      {0xA1, true},      {0xAD, false},     {0x0378, false}, {0x0300, true},   {0x0660, true},
      {0x2028, false},   {0x20AC, true},    {0xD800, false}, {0xE000, false},  {0xFFFD, true},
      {0xFFFE, false},   {0x10000, true},   {0x1F600, true}, {0xE0001, false}, {0xF0000, false},
      {0x10FFFF, false}, {0x110000, false},
  };
  for (const auto& [codePoint, printable] : cases) {
    EXPECT_EQ(text::isPrintable(codePoint), printable)
        << std::hex << static_cast<unsigned>(codePoint);
  }
}

}  // namespace
