#pragma once

#include "base/stop_events.hpp"
#include "base/supervisor.hpp"
#include "service/service.hpp"

namespace lupre::service {

// Waits for one stop event, closes the service's machine file writer (no change is answered
// after that unless this save holds it), writes its registry to the machine file of its
// settings, and ends the process with status 0; when the save fails, it logs
// "error saving machines: %v" and ends it with status 1. Requests in progress are not waited for,
// and a second event changes nothing: nobody takes it.
[[noreturn]] void shutdownWatcher(base::StopEvents stopEvents, Service& service);

// Runs shutdownWatcher on a thread of its own. `service` must last until the process ends.
void startShutdownWatcher(base::StopEvents stopEvents, Service& service);

// Tells the service manager why, then ends the process at once: status 0 for the orderly
// stop, 1 for any other reason. No destructors run: other threads may still be serving.
// Nothing is buffered in stdio; the log and the wake-all lines are written directly.
[[noreturn]] void endProcess(base::EndReason reason);

}  // namespace lupre::service
