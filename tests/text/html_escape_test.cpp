/*
 * Checks the HTML escaper against a table of inputs and exact outputs. The helper starts from an
 * empty string for each case, so an expected value is the whole result. The last test starts from
 * existing text, because the function appends.
 */
#include "text/html_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

std::string escapeHtml(std::string_view value) {
  std::string out;
  lupre::text::appendHtmlEscaped(out, value);
  return out;
}

TEST(HtmlEscape, ReplacesExactlyTheSevenCharacters) {
  // The inputs with a NUL carry an explicit length: built from the bare literal, the string would
  // end at its first NUL and the case would test something shorter.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\0", 1), "\xEF\xBF\xBD"},
      {"\"", "&#34;"},
      {"&", "&amp;"},
      {"'", "&#39;"},
      {"+", "&#43;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"", ""},
      {"plain pc-01_x.y~z", "plain pc-01_x.y~z"},
      {"=/`\\;:!?#%{}|^", "=/`\\;:!?#%{}|^"},
      {"\t\n\r\x7F", "\t\n\r\x7F"},
      {"B\xC3\xBCro \xE2\x80\xA8", "B\xC3\xBCro \xE2\x80\xA8"},  // non-ASCII stays
      {"bad\xFF\xC3", "bad\xFF\xC3"},                            // invalid UTF-8 stays
      {std::string("a\0b\0", 4),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"&amp;", "&amp;amp;"},  // already escaped text is escaped again
      {"\"><script>alert('x')</script>",
       "&#34;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a+b=c&d", "a&#43;b=c&amp;d"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escapeHtml(in), out) << in;
  }
}

TEST(HtmlEscape, AppendsToWhatIsAlreadyThere) {
  std::string out = "<td>";
  lupre::text::appendHtmlEscaped(out, "a<b");
  EXPECT_EQ(out, "<td>a&lt;b");
}

}  // namespace
