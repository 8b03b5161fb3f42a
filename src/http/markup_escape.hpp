#pragma once

#include <string>
#include <string_view>

namespace http {

// Appends `text` with & < > " ' written as &amp; &lt; &gt; &#34; &#39;, which makes it safe
// as element text and as a quoted attribute value in the server's own small HTML answers.
void appendMarkupEscaped(std::string& out, std::string_view text);

}  // namespace http
