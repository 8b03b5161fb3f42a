#include "text/html_escape.hpp"

#include <array>

namespace lupre::text {

namespace {

// The replacement of each byte, empty for the bytes that stay; tables because they are
// consulted for every byte of every value.
using Replacements = std::array<std::string_view, 256>;

constexpr Replacements markupReplacements = [] {
  Replacements table{};
  table['"'] = "&#34;";
  table['&'] = "&amp;";
  table['\''] = "&#39;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  return table;
}();

constexpr Replacements htmlReplacements = [] {
  Replacements table = markupReplacements;
  table['\0'] = "\xEF\xBF\xBD";
  table['+'] = "&#43;";
  return table;
}();

void appendReplaced(std::string& out, std::string_view value, const Replacements& replacements) {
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

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view value) {
  appendReplaced(out, value, htmlReplacements);
}

void appendMarkupEscaped(std::string& out, std::string_view value) {
  appendReplaced(out, value, markupReplacements);
}

}  // namespace lupre::text
