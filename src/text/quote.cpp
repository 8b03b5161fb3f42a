/*
 * Turns text into a form fit for one line, character by character. A loop shared by both public
 * functions decodes one UTF-8 step and appends either the character's own bytes or an escape. The
 * two functions differ only in the surrounding quotes and in the flag that escapes '"' and '\\'.
 */
#include "text/quote.hpp"

#include <fmt/format.h>

#include "text/printable.hpp"
#include "text/utf8.hpp"

namespace lupre::text {

namespace {

// The two-character escape of a control character, or 0 when it has none.
char findShortEscape(char32_t codePoint) {
  switch (codePoint) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

void appendEscaped(std::string& out, char32_t codePoint, std::string_view bytes, bool quoted) {
  // Tested first because both characters are printable and would otherwise be copied unchanged by
  // the next branch.
  if (quoted && (codePoint == '"' || codePoint == '\\')) {
    out += '\\';
    out += static_cast<char>(codePoint);
  } else if (isPrintable(codePoint)) {
    out += bytes;
  } else if (const char escape = findShortEscape(codePoint)) {
    out += '\\';
    out += escape;
  } else if (codePoint < 0x20 || codePoint == 0x7F) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(codePoint));
  } else if (codePoint < 0x10000) {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(codePoint));
  } else {
    fmt::format_to(std::back_inserter(out), "\\U{:08x}", static_cast<unsigned>(codePoint));
  }
}

// Every character of `value`, escaped as quote() escapes it; `quoted` escapes '"' and '\\'
// too, which only matter between quotes.
void appendEscapedText(std::string& out, std::string_view value, bool quoted) {
  while (!value.empty()) {
    const Utf8Step step = decodeUtf8(value);
    if (step.valid) {
      appendEscaped(out, step.codePoint, value.substr(0, step.length), quoted);
    } else {
      // A failed step has length 1, so decoding resumes at the very next byte: E2 41 gives \xe2
      // and then A.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(value[0]));
    }
    value.remove_prefix(step.length);
  }
}

}  // namespace

std::string quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  appendEscapedText(out, value, true);
  out += '"';
  return out;
}

std::string escapeUnprintable(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  appendEscapedText(out, value, false);
  return out;
}

}  // namespace lupre::text
