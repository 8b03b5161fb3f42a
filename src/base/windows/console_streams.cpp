#include <windows.h>

#include "base/console.hpp"

namespace lupre::base {

// Written with WriteFile on the handles, not through the C runtime's text mode, so that a line
// ends with a line feed only, as on Linux.
NativeFile standardOutput() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

NativeFile standardError() {
  return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace lupre::base
