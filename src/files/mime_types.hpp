#pragma once

#include <string_view>

namespace lupre::files {

// The media type of a file name's extension (".css", with the dot), or the empty text.
// A built-in table of the web's common types comes first, then the system's /etc/mime.types,
// read once on first use; text types carry "; charset=utf-8" unless they name a charset. The
// extension is looked up as given, then in lower case.
std::string_view typeByExtension(std::string_view extension);

}  // namespace lupre::files
