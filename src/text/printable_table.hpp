#pragma once

#include <span>

namespace lupre::text {

// A closed range of code points, first to last.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The printable code points as ascending, disjoint ranges (generated from the Unicode data).
extern const std::span<const CodePointRange> printableRanges;

}  // namespace lupre::text
