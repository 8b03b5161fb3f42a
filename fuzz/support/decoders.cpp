#include "support/decoders.hpp"

#include <array>
#include <utility>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace fuzz {

std::optional<std::string> unescapeHtml(std::string_view escaped) {
  // Each entity ends in ";" and none is the start of another, so the order of the table does not
  // matter.
  static constexpr std::array<std::pair<std::string_view, char>, 6> entities = {{
      {"&#34;", '"'},
      {"&amp;", '&'},
      {"&#39;", '\''},
      {"&#43;", '+'},
      {"&lt;", '<'},
      {"&gt;", '>'},
  }};
  std::string text;
  for (std::size_t i = 0; i < escaped.size();) {
    const char c = escaped[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') {
      return std::nullopt;
    }
    if (c != '&') {
      text += c;
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [entity, character] : entities) {
      if (escaped.substr(i).starts_with(entity)) {
        text += character;
        // Goes on behind the whole entity, so nothing is decoded twice: "&amp;lt;" gives "&lt;",
        // not "<".
        i += entity.size();
        known = true;
        break;
      }
    }
    if (!known) {
      return std::nullopt;
    }
  }
  return text;
}

namespace {

// The four hexadecimal digits of a \u escape at `at`, or -1.
long hexQuad(std::string_view escaped, std::size_t at) {
  if (at + 4 > escaped.size()) {
    return -1;
  }
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = lupre::text::hexDigitValue(escaped[i]);
    if (digit < 0) {
      return -1;
    }
    // "0041" runs through 0, 0, 4 and 65; four digits give at most 0xFFFF.
    value = value * 16 + digit;
  }
  return value;
}

bool endsScriptString(std::string_view escaped, std::size_t i) {
  // Where char is signed, bytes from 0x80 on would be negative and count as control bytes,
  // refusing all non-ASCII text.
  const auto c = static_cast<unsigned char>(escaped[i]);
  if (c < 0x20 || c == '"' || c == '\'' || c == '`' || c == '&' || c == '<' || c == '>') {
    return true;
  }
  const std::string_view rest = escaped.substr(i);
  return rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9");
}

}  // namespace

std::optional<std::string> unescapeScriptString(std::string_view escaped) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (endsScriptString(escaped, i)) {
      return std::nullopt;
    }
    if (escaped[i] != '\\') {
      text += escaped[i];
      continue;
    }
    // Steps onto the byte after the backslash, which skips the raw check; the switch refuses
    // whatever it does not list, an escaped quote included.
    if (++i == escaped.size()) {
      return std::nullopt;
    }
    switch (escaped[i]) {
      case '\\':
      case '/':
        text += escaped[i];
        break;
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case 'f':
        text += '\f';
        break;
      case 'r':
        text += '\r';
        break;
      case 'u': {
        const long point = hexQuad(escaped, i + 1);
        if (point < 0 || (point >= 0xD800 && point <= 0xDFFF)) {
          return std::nullopt;
        }
        lupre::text::appendUtf8(text, static_cast<char32_t>(point));
        // Skips the four digits; the loop's own step then leaves the last one behind.
        i += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return text;
}

}  // namespace fuzz
