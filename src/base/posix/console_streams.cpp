#include <unistd.h>

#include "base/console.hpp"

NativeFile standardOutput() {
  return STDOUT_FILENO;
}

NativeFile standardError() {
  return STDERR_FILENO;
}
