#include "base/console.hpp"

#include "base/file.hpp"

namespace lupre::base {

void writeConsoleLine(NativeFile stream, std::string_view line) {
  // A stream that cannot be written has nowhere left to report it.
  static_cast<void>(writeAll(stream, line));
}

}  // namespace lupre::base
