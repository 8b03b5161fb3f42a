/*
 * Names the standard streams by their fixed POSIX descriptor numbers.
 */
#include <unistd.h>

#include "base/console.hpp"

namespace lupre::base {

NativeFile standardOutput() {
  return STDOUT_FILENO;
}

NativeFile standardError() {
  return STDERR_FILENO;
}

}  // namespace lupre::base
