/*
 * Copies the text byte by byte and writes escapes straight to the output, so they are not escaped
 * again; text that arrives already escaped is.
 */
#include "http/markup_escape.hpp"

namespace http {

void appendMarkupEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace http
