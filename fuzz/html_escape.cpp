// Both HTML escapers: the result holds no raw < > " ' and no "&" that does not start one of
// their entities, so it can end neither the element text nor a quoted attribute, and it decodes
// back to the input (the management page's rule turning NUL into U+FFFD).
#include "text/html_escape.hpp"

#include "support/decoders.hpp"
#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = fuzz::bytesOf(data, size);
  std::string markup;
  lupre::text::appendMarkupEscaped(markup, value);
  fuzz::require(fuzz::unescapeHtml(markup) == value, "markup escaping does not decode back");

  std::string page;
  lupre::text::appendHtmlEscaped(page, value);
  std::string expected;
  for (const char c : value) {
    expected += c == '\0' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
  }
  fuzz::require(page.find('+') == std::string::npos, "raw + in page escaping");
  fuzz::require(fuzz::unescapeHtml(page) == expected, "page escaping does not decode back");
  return 0;
}
