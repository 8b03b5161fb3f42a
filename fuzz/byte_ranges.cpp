// Range values against a content size: the first line is the size in decimal, the rest the
// value. Every range returned lies inside the content and is not empty; a value of no ranges
// at all ("bytes=,") gives none, and the content is served whole.
#include "files/byte_ranges.hpp"

#include <charconv>

#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::splitLines(fuzz::bytesOf(data, size), 2);
  std::uint64_t contentSize = 0;
  std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), contentSize);
  const auto result = lupre::files::parseByteRanges(lines[1], contentSize);
  if (result.ok()) {
    for (const lupre::files::ByteRange& range : result.value()) {
      fuzz::require(range.length > 0, "empty range");
      fuzz::require(range.start < contentSize && range.length <= contentSize - range.start,
                    "range outside the content");
    }
  }
  return 0;
}
