#include "text/html_escape.hpp"

namespace text {

namespace {

std::string_view replacementOf(char c) {
  switch (c) {
    case '\0':
      return "\xEF\xBF\xBD";
    case '"':
      return "&#34;";
    case '&':
      return "&amp;";
    case '\'':
      return "&#39;";
    case '+':
      return "&#43;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return {};
  }
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view value) {
  std::size_t plainStart = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string_view replacement = replacementOf(value[i]);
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
