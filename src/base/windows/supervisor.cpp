#include "base/supervisor.hpp"

namespace lupre::base {

// A Windows console program has no service manager waiting for a readiness message.
void tellSupervisorReady() {}

}  // namespace lupre::base
