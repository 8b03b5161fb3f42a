#include "text/script_escape.hpp"

#include "text/hex.hpp"

namespace lupre::text {

namespace {

void appendUnicodeEscape(std::string& out, unsigned char c) {
  out += "\\u00";
  appendHexByte(out, c);
}

// The escape of one ASCII byte, or the empty text when it stays as it is.
std::string_view namedEscapeOf(char c) {
  switch (c) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '"':
      return "\\u0022";
    case '&':
      return "\\u0026";
    case '\'':
      return "\\u0027";
    case '+':
      return "\\u002b";
    case '/':
      return "\\/";
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '\\':
      return "\\\\";
    case '`':
      return "\\u0060";
    default:
      return {};
  }
}

// U+2028 and U+2029 end a line in older script engines, even inside a string. Their UTF-8
// forms are E2 80 A8 and E2 80 A9; no other sequence stands for them.
bool startsLineOrParagraphSeparator(std::string_view value, std::size_t i) {
  return value.substr(i, 2) == "\xE2\x80" && i + 2 < value.size() &&
         (value[i + 2] == '\xA8' || value[i + 2] == '\xA9');
}

}  // namespace

void appendScriptStringEscaped(std::string& out, std::string_view value) {
  std::size_t plainStart = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const std::string_view named = namedEscapeOf(c);
    const bool isOtherControl = named.empty() && static_cast<unsigned char>(c) < 0x20;
    const bool isSeparator = startsLineOrParagraphSeparator(value, i);
    if (named.empty() && !isOtherControl && !isSeparator) {
      continue;
    }
    out.append(value, plainStart, i - plainStart);
    if (isSeparator) {
      out += value[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (isOtherControl) {
      appendUnicodeEscape(out, static_cast<unsigned char>(c));
    } else {
      out += named;
    }
    plainStart = i + 1;
  }
  out.append(value, plainStart);
}

}  // namespace lupre::text
