#pragma once

#include <string>
#include <string_view>

namespace lupre::text {

// Appends `value` escaped for the inside of a quoted script string: control characters,
// quotes, the grave accent, & + / < > \ and U+2028/U+2029 are written as escapes, so the
// result can neither end the string nor the surrounding element or attribute.
void appendScriptStringEscaped(std::string& out, std::string_view value);

}  // namespace lupre::text
