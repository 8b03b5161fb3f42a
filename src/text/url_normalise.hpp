#pragma once

#include <string>
#include <string_view>

namespace lupre::text {

// Appends `url` with every byte percent-escaped (lower-case hex) except the unreserved
// characters, the reserved ones other than ' ( and ), and a "%" that already starts a valid
// escape. Existing escapes and the URL's structure (/ ? # and the like) are left as they are.
void appendNormalisedUrl(std::string& out, std::string_view url);

}  // namespace lupre::text
