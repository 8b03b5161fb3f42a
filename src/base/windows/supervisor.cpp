#include "base/supervisor.hpp"

// A Windows console program has no service manager waiting for a readiness message.
void tellSupervisorReady() {}
