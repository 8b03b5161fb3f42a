#include "base/supervisor.hpp"

#include "base/windows/service_status.hpp"

namespace lupre::base {

// A console program has no manager waiting: each report does nothing then.
void tellSupervisorReady() {
  reportServiceRunning();
}

void tellSupervisorStopping() {
  // The save is one write of the machine file; the hint leaves room for a slow disk.
  reportServicePending(SERVICE_STOP_PENDING, 30'000);
}

void tellSupervisorEnding(EndReason reason) {
  reportServiceStopped(reason);
}

}  // namespace lupre::base
