#include "text/white_space.hpp"

#include "text/utf8.hpp"

namespace lupre::text {

namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the white-space character that ends `value`, or 0. A character of n bytes is
// looked for as the last n bytes, so an invalid byte is never taken for part of one.
std::size_t trailingWhiteSpace(std::string_view value) {
  for (std::size_t length = 1; length <= 3 && length <= value.size(); ++length) {
    const Utf8Step step = decodeUtf8(value.substr(value.size() - length));
    if (step.valid && step.length == length) {
      return isWhiteSpace(step.codePoint) ? length : 0;
    }
  }
  return 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view value) {
  while (!value.empty()) {
    const Utf8Step step = decodeUtf8(value);
    if (!step.valid || !isWhiteSpace(step.codePoint)) {
      break;
    }
    value.remove_prefix(step.length);
  }
  while (const std::size_t length = trailingWhiteSpace(value)) {
    value.remove_suffix(length);
  }
  return value;
}

std::vector<std::string_view> commaSeparatedItems(std::string_view value) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    items.push_back(trimWhiteSpace(value.substr(start, comma - start)));
    if (comma == std::string_view::npos) {
      return items;
    }
    start = comma + 1;
  }
}

}  // namespace lupre::text
