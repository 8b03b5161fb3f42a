/*
 * Turns request targets into decoded paths, and paths back into escaped text, without shared
 * state. parseTarget drives the work: it cuts the scheme and the query off the raw text and
 * decodes only what remains, so an escaped "%3F" stays in the path instead of starting a query. It
 * then escapes the result again to learn whether the raw spelling must be kept. It does not call
 * cleanPath, so dot segments come through parsing unresolved.
 */
#include "http/url_path.hpp"

#include <vector>

#include "http/percent_decoding.hpp"

namespace lupre::http {

namespace {

bool isAlphaNumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool keptInPath(char c) {
  if (isAlphaNumeric(c)) {
    return true;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

// Takes an unsigned byte so that the shift gives 0 to 15: 0xC3 is split into 12 and 3 and written
// as %C3.
void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

bool hasControlByte(std::string_view text) {
  for (const char c : text) {
    // Unsigned, because a negative char would count as below 0x20 and non-ASCII text would be
    // refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::size_t schemeLength(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) {
      continue;
    }
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      continue;
    }
    // Only a colon ends a scheme, so "/a:b" gives 0. "localhost:80" gives 9, and parseTarget then
    // refuses it for want of "//".
    return (c == ':' && i > 0) ? i : 0;
  }
  return 0;
}

std::optional<std::string> unescapePath(std::string_view escaped) {
  return decodePercent(escaped, false);
}

std::string escapePath(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    if (keptInPath(c)) {
      escaped += c;
    } else {
      appendEscaped(escaped, static_cast<unsigned char>(c));
    }
  }
  return escaped;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) {
    return "/";
  }
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // For "/a/" the last round starts at the size itself and sees an empty segment, which is
  // skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a".
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string clean;
  clean.reserve(path.size() + 1);
  for (const std::string_view segment : segments) {
    clean += '/';
    clean += segment;
  }
  // "/a/.." leaves no segment and becomes "/", while "/a/b/.." becomes "/a", as it ends in a dot
  // and not a slash.
  if (clean.empty() || path.back() == '/') {
    clean += '/';
  }
  return clean;
}

std::string escapeNonAscii(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      appendEscaped(escaped, byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<Target> parseTarget(std::string_view target, std::string_view method) {
  if (target.empty() || hasControlByte(target)) {
    return std::nullopt;
  }
  Target parsed;
  if (target == "*") {
    parsed.path = "*";
    return parsed;
  }
  std::string_view rest = target;
  // A CONNECT request names just an authority; it has no path.
  if (method == "CONNECT" && rest.front() != '/') {
    return parsed;
  }
  const std::size_t scheme = schemeLength(rest);
  if (scheme > 0) {
    rest.remove_prefix(scheme + 1);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    parsed.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (scheme > 0) {
    if (!rest.starts_with("//")) {
      return std::nullopt;
    }
    // Searches past the two slashes to skip the authority: "//h/p" leaves "/p", and "//h" leaves
    // an empty rest.
    const std::size_t pathStart = rest.find('/', 2);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  } else if (!rest.starts_with('/')) {
    return std::nullopt;
  }
  std::optional<std::string> path = unescapePath(rest);
  if (!path) {
    return std::nullopt;
  }
  parsed.path = std::move(*path);
  // "/a%2Fb" decodes to "/a/b", which escapes to itself, so rawPath is what still tells the
  // escaped slash from a real one. "/a%20b" comes back unchanged and needs no rawPath.
  if (escapePath(parsed.path) != rest) {
    parsed.rawPath = std::string(rest);
  }
  return parsed;
}

}  // namespace lupre::http
