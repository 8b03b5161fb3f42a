#pragma once

#include <string>
#include <string_view>

namespace lupre::text {

// Appends `value` escaped for HTML element text and quoted attribute values: NUL becomes
// U+FFFD, and " & ' + < > become &#34; &amp; &#39; &#43; &lt; &gt;. Every other byte stays.
// The management page's rule.
void appendHtmlEscaped(std::string& out, std::string_view value);

// The smaller rule of the server's own short HTML answers (redirect anchors, directory
// listings): & < > " ' become &amp; &lt; &gt; &#34; &#39;, every other byte stays.
void appendMarkupEscaped(std::string& out, std::string_view value);

}  // namespace lupre::text
