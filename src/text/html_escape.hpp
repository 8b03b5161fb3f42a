#pragma once

#include <string>
#include <string_view>

namespace text {

// Appends `value` escaped for HTML element text and quoted attribute values: NUL becomes
// U+FFFD, and " & ' + < > become &#34; &amp; &#39; &#43; &lt; &gt;. Every other byte stays.
void appendHtmlEscaped(std::string& out, std::string_view value);

}  // namespace text
