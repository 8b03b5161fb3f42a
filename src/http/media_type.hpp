#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lupre::http {

// What reading a Content-Type value found. `type` is the lower-cased "type/subtype" (or a bare
// token); it is empty when that part is not well-formed or when a parameter is given twice
// with different values. `error` says why the value as a whole is not well-formed, so a value
// with a good type and a malformed parameter has both.
struct MediaTypeReading {
  std::string type;
  std::optional<std::string> error;
};

// Reads `type "/" subtype *( ";" name "=" value )` with optional white space around the
// parameters, a value being a token or a quoted string; one trailing ";" is allowed.
MediaTypeReading readMediaType(std::string_view value);

}  // namespace lupre::http
