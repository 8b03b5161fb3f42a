// The script string escaper: the result holds nothing that ends a quoted string, the element or
// the attribute around it (no quote, no "<" so no "</script", no line terminator), and reads
// back to the input as a script engine reads it.
#include "text/script_escape.hpp"

#include "support/decoders.hpp"
#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = fuzz::bytesOf(data, size);
  std::string escaped;
  lupre::text::appendScriptStringEscaped(escaped, value);
  fuzz::require(fuzz::unescapeScriptString(escaped) == value,
                "script escaping breaks out or does not decode back");
  return 0;
}
