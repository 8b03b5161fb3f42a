#include "files/byte_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/ascii.hpp"

namespace http {

namespace {

// A decimal number of digits only, no sign; nullopt when malformed or too large.
std::optional<std::uint64_t> readNumber(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

RangeError invalidRange() {
  return {"invalid range", false};
}

}  // namespace

Result<std::vector<ByteRange>, RangeError> parseByteRanges(std::string_view value,
                                                           std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit)) {
    return invalidRange();
  }
  value.remove_prefix(unit.size());
  std::vector<ByteRange> ranges;
  bool skippedAny = false;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view item = trimHttpSpace(value.substr(0, comma));
    if (!item.empty()) {
      const std::size_t dash = item.find('-');
      if (dash == std::string_view::npos) {
        return invalidRange();
      }
      const std::string_view first = trimHttpSpace(item.substr(0, dash));
      const std::string_view last = trimHttpSpace(item.substr(dash + 1));
      if (first.empty()) {
        // "-N": the last N bytes.
        const auto suffix = readNumber(last);
        if (!suffix) {
          return invalidRange();
        }
        const std::uint64_t length = std::min(*suffix, size);
        // No byte at all is asked for by "-0", or by any suffix of empty content.
        if (length == 0) {
          skippedAny = true;
        } else {
          ranges.push_back({size - length, length});
        }
      } else {
        const auto start = readNumber(first);
        if (!start) {
          return invalidRange();
        }
        if (*start >= size) {
          skippedAny = true;
        } else if (last.empty()) {
          ranges.push_back({*start, size - *start});
        } else {
          const auto end = readNumber(last);
          if (!end || *end < *start) {
            return invalidRange();
          }
          ranges.push_back({*start, std::min(*end, size - 1) - *start + 1});
        }
      }
    }
    if (comma == std::string_view::npos) {
      break;
    }
    value.remove_prefix(comma + 1);
  }
  if (ranges.empty() && skippedAny) {
    return RangeError{"invalid range: failed to overlap", true};
  }
  return ranges;
}

}  // namespace http
