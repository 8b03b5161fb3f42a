#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lupre::files {

// One stretch of a representation: `length` bytes from `start`.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

struct RangeError {
  // "invalid range", or "invalid range: failed to overlap" when the value was well formed
  // but none of its ranges touches the content.
  std::string text;
  bool noOverlap = false;
};

// Reads a Range value ("bytes=0-99,-50") against content of `size` bytes. Ends beyond the
// content are cut to it; ranges that begin beyond it are dropped. Every range is checked, but
// only the first 101 are kept: more than 100 are answered with the whole content anyway.
base::Result<std::vector<ByteRange>, RangeError> parseByteRanges(std::string_view value,
                                                                 std::uint64_t size);

// Whether a set of ranges is answered with the whole content (200) instead: ranges that add up
// to more than the content, more than 100 of them, more than two that overlap, or more than
// ten small ones out of ascending order. Each makes an answer that costs the service far more
// than the request costs the client.
bool deservesWholeContent(const std::vector<ByteRange>& ranges, std::uint64_t size);

}  // namespace lupre::files
