#include "text/url_normalise.hpp"

#include "text/hex.hpp"

namespace lupre::text {

namespace {

// Unreserved characters, and the reserved ones except the apostrophe and the parentheses: those
// stay escaped so that the result can also stand in a single-quoted attribute or a CSS url().
bool isKept(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '#':
    case '$':
    case '&':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

bool startsValidEscape(std::string_view url, std::size_t i) {
  return url[i] == '%' && i + 2 < url.size() && hexDigitValue(url[i + 1]) >= 0 &&
         hexDigitValue(url[i + 2]) >= 0;
}

}  // namespace

void appendNormalisedUrl(std::string& out, std::string_view url) {
  std::size_t plainStart = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (isKept(url[i]) || startsValidEscape(url, i)) {
      continue;
    }
    const auto byte = static_cast<unsigned char>(url[i]);
    out.append(url, plainStart, i - plainStart);
    out += '%';
    appendHexByte(out, byte);
    plainStart = i + 1;
  }
  out.append(url, plainStart);
}

}  // namespace lupre::text
