#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict readers of what the escapers write, for the invariant targets: each gives the text back
// only when the escaped form holds nothing that could end its place.
namespace fuzz {

// Decodes &#34; &amp; &#39; &#43; &lt; &gt;; nullopt on a raw < > " ' or any other "&".
std::optional<std::string> unescapeHtml(std::string_view escaped);

// Decodes the escapes of a quoted script string (\\ \/ \t \n \f \r \uXXXX); nullopt on any
// other backslash sequence, on a raw control byte (below 0x20), quote, grave accent, & < > or a raw
// U+2028/U+2029, each of which could end the string or the element around it.
std::optional<std::string> unescapeScriptString(std::string_view escaped);

}  // namespace fuzz
