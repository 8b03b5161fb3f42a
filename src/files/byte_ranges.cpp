#include "files/byte_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/ascii.hpp"

namespace lupre::files {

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

// One request of many tiny ranges would otherwise make an answer of one part head per range,
// megabytes held for a client that need not read them; HTTP lets a server ignore such a Range.
// Parsing keeps one range beyond it, enough to tell, so the list costs no more either.
constexpr std::size_t maxRangeCount = 100;
// A range that shares bytes with those before it (in content order): one such is a client's
// honest retry, two or more only repeat the same bytes.
constexpr std::size_t maxOverlaps = 1;
// Ranges this short carry less than their part heads, and out of order each costs a seek.
constexpr std::uint64_t smallRange = 1024;
constexpr std::size_t maxSmallRangesOutOfOrder = 10;

bool addsUpToMoreThan(const std::vector<ByteRange>& ranges, std::uint64_t size) {
  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) {
    total += range.length;
    if (total > size) {
      return true;
    }
  }
  return false;
}

std::size_t countOverlaps(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::size_t overlaps = 0;
  std::uint64_t end = 0;
  for (const ByteRange& range : ranges) {
    if (range.start < end) {
      ++overlaps;
    }
    end = std::max(end, range.start + range.length);
  }
  return overlaps;
}

// Small ranges that begin before the range asked for just ahead of them.
std::size_t countSmallRangesOutOfOrder(const std::vector<ByteRange>& ranges) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].length < smallRange && ranges[i].start < ranges[i - 1].start) {
      ++count;
    }
  }
  return count;
}

}  // namespace

base::Result<std::vector<ByteRange>, RangeError> parseByteRanges(std::string_view value,
                                                                 std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit)) {
    return invalidRange();
  }
  value.remove_prefix(unit.size());
  std::vector<ByteRange> ranges;
  const auto keep = [&ranges](ByteRange range) {
    if (ranges.size() <= maxRangeCount) {
      ranges.push_back(range);
    }
  };
  bool skippedAny = false;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view item = base::trimHttpSpace(value.substr(0, comma));
    if (!item.empty()) {
      const std::size_t dash = item.find('-');
      if (dash == std::string_view::npos) {
        return invalidRange();
      }
      const std::string_view first = base::trimHttpSpace(item.substr(0, dash));
      const std::string_view last = base::trimHttpSpace(item.substr(dash + 1));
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
          keep({size - length, length});
        }
      } else {
        const auto start = readNumber(first);
        if (!start) {
          return invalidRange();
        }
        if (*start >= size) {
          skippedAny = true;
        } else if (last.empty()) {
          keep({*start, size - *start});
        } else {
          const auto end = readNumber(last);
          if (!end || *end < *start) {
            return invalidRange();
          }
          keep({*start, std::min(*end, size - 1) - *start + 1});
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

bool deservesWholeContent(const std::vector<ByteRange>& ranges, std::uint64_t size) {
  return addsUpToMoreThan(ranges, size) || ranges.size() > maxRangeCount ||
         countOverlaps(ranges) > maxOverlaps ||
         countSmallRangesOutOfOrder(ranges) > maxSmallRangesOutOfOrder;
}

}  // namespace lupre::files
