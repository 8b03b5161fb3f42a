#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace http {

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
// content are cut to it; ranges that begin beyond it are dropped.
Result<std::vector<ByteRange>, RangeError> parseByteRanges(std::string_view value,
                                                           std::uint64_t size);

}  // namespace http
