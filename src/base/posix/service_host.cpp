#include "base/service_host.hpp"

#include <cstdlib>

namespace lupre::base {

// A POSIX service manager (systemd) starts the program as it is; its settings come from the
// environment that the unit gives.
void runAsServiceOrProgram(void (*body)()) {
  body();
  std::abort();  // body never returns
}

std::optional<std::string> hostStaticFolder() {
  return std::nullopt;
}

}  // namespace lupre::base
