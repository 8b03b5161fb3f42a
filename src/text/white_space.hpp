#pragma once

#include <string_view>
#include <vector>

namespace lupre::text {

// `value` without leading and trailing characters of the Unicode White_Space property (tab,
// line feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Nothing inside is changed.
std::string_view trimWhiteSpace(std::string_view value);

// The items of a comma-separated setting, each trimmed as above, in order: "a, b," gives "a",
// "b" and "" (an empty item stays, for the caller to refuse). `value` must not be empty.
std::vector<std::string_view> commaSeparatedItems(std::string_view value);

}  // namespace lupre::text
