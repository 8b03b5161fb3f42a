/*
 * Looks a code point up by binary search for the first range whose last is not below it, then
 * checks that range's first.
 */
#include "text/printable.hpp"

#include <algorithm>

#include "text/printable_table.hpp"

namespace lupre::text {

bool isPrintable(char32_t codePoint) {
  const auto range = std::lower_bound(
      printableRanges.begin(), printableRanges.end(), codePoint,
      [](const CodePointRange& candidate, char32_t point) { return candidate.last < point; });
  return range != printableRanges.end() && range->first <= codePoint;
}

}  // namespace lupre::text
