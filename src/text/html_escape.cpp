#include "text/html_escape.hpp"

#include <array>

namespace text {

namespace {

// The replacement of each byte, empty for the bytes that stay; a table because it is consulted
// for every byte of every value on the page.
constexpr auto replacements = [] {
  std::array<std::string_view, 256> table{};
  table['\0'] = "\xEF\xBF\xBD";
  table['"'] = "&#34;";
  table['&'] = "&amp;";
  table['\''] = "&#39;";
  table['+'] = "&#43;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  return table;
}();

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view value) {
  std::size_t plainStart = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string_view replacement = replacements[static_cast<unsigned char>(value[i])];
    if (replacement.empty()) {
      continue;
    }
    out.append(value, plainStart, i - plainStart);
    out.append(replacement);
    plainStart = i + 1;
  }
  out.append(value, plainStart);
}

}  // namespace text
