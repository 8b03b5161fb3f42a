#include "base/service_host.hpp"
#include "service/startup.hpp"

// The whole configuration comes from the environment; arguments are ignored. Started as a
// Windows service, the process first takes its settings from the service's registry key.
int main() {
  lupre::base::runAsServiceOrProgram(lupre::service::runService);
}
