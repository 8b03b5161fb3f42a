#include "base/environment.hpp"

#include "base/ascii.hpp"

namespace lupre::base {

bool Enabled(const char* name, bool fallback) {
  const std::optional<std::string> raw = environmentValue(name);
  if (!raw) {
    return fallback;
  }
  // ASCII lower-casing is enough: no other capital letter lowers to one of the six words'.
  const std::string value = toLowerAscii(*raw);
  if (value == "1" || value == "t" || value == "true") {
    return true;
  }
  if (value == "0" || value == "f" || value == "false") {
    return false;
  }
  return fallback;
}

}  // namespace lupre::base
