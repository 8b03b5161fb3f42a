#pragma once

namespace lupre::text {

// Whether a code point is shown as it is in quoted text: letters, marks, numbers, punctuation,
// symbols and the ASCII space. Other spaces, controls, format characters, surrogates, private
// use and unassigned code points are not.
bool isPrintable(char32_t codePoint);

}  // namespace lupre::text
