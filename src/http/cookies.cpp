/*
 * Looks up a single cookie without building a list of them all. The separators in the Cookie
 * fields are counted first, which refuses an overlong request before any parsing; then the fields
 * are searched in order, piece by piece, up to the first match with an allowed value.
 */
#include "http/cookies.hpp"

#include <algorithm>
#include <vector>

#include "base/ascii.hpp"
#include "http/tokens.hpp"

namespace lupre::http {

namespace {

// A request with more cookies than this counts as carrying none, which bounds the work that
// one request can cause.
constexpr std::size_t maxCookieCount = 3000;

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isHttpTokenChar);
}

bool isCookieValueByte(char c) {
  // Bytes from 0x80 up are refused whether char is signed or not: as negative numbers they fail
  // the first test, otherwise the second.
  return c >= 0x20 && c < 0x7F && c != '"' && c != ';' && c != '\\';
}

// The value of a cookie without its optional surrounding quotes, if every byte may stand there.
std::optional<std::string_view> readCookieValue(std::string_view raw) {
  // The size test keeps a lone quotation mark from counting as a pair; it then fails the byte
  // check.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  if (!std::all_of(raw.begin(), raw.end(), isCookieValueByte)) {
    return std::nullopt;
  }
  return raw;
}

std::optional<std::string> findInField(std::string_view field, std::string_view name) {
  field = base::trimAsciiSpace(field);
  while (!field.empty()) {
    const std::size_t end = field.find(';');
    const std::string_view piece = base::trimAsciiSpace(field.substr(0, end));
    field = end == std::string_view::npos ? std::string_view() : field.substr(end + 1);
    if (piece.empty()) {
      continue;
    }
    const std::size_t equals = piece.find('=');
    const std::string_view pieceName = base::trimAsciiSpace(piece.substr(0, equals));
    if (!isToken(pieceName) || pieceName != name) {
      continue;
    }
    const std::optional<std::string_view> value = readCookieValue(
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
    // A bad value does not end the search: in `a="x; a=2` the first piece is passed over and "2"
    // is returned.
    if (value) {
      return std::string(*value);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findCookie(const Request& request, std::string_view name) {
  const std::vector<std::string_view> fields = request.headers.all("Cookie");
  std::size_t count = 0;
  for (const std::string_view field : fields) {
    // Empty pieces count too: "a=1;;b=2" counts as 3.
    count += static_cast<std::size_t>(std::count(field.begin(), field.end(), ';')) + 1;
  }
  if (count > maxCookieCount) {
    return std::nullopt;
  }
  for (const std::string_view field : fields) {
    if (std::optional<std::string> value = findInField(field, name)) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace lupre::http
