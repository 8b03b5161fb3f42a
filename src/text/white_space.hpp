#pragma once

#include <string_view>

namespace lupre::text {

// `value` without leading and trailing characters of the Unicode White_Space property (tab,
// line feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Nothing inside is changed.
std::string_view trimWhiteSpace(std::string_view value);

}  // namespace lupre::text
