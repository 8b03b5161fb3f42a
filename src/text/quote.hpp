#pragma once

#include <string>
#include <string_view>

namespace lupre::text {

// `value` between double quotes, safe to show in a log or an error text: \" and \\; \a \b \f
// \n \r \t \v; other controls, DEL and every byte that is not valid UTF-8 as \x and two
// lower-case hexadecimal digits; other characters that are not printable as \u and four digits
// or, beyond U+FFFF, \U and eight; printable characters unchanged, non-ASCII ones included.
std::string quote(std::string_view value);

// `value` with what is not printable escaped as quote() escapes it, and nothing around it:
// for outside text in a log or console line, where a line feed or a terminal's control
// sequence would forge or hide lines. Printable text, '"' and '\\' included, stays as it is.
std::string escapeUnprintable(std::string_view value);

}  // namespace lupre::text
