#pragma once

#include <string>

#include "base/stop_events.hpp"

// Waits for one stop event, closes the machine file's writer (no change is answered after
// that unless this save holds it), writes the machine file, logs "error saving machines: %v"
// when that fails, and ends the process with status 0 either way. Requests in progress are not
// waited for, and a second event changes nothing: nobody takes it.
[[noreturn]] void shutdownWatcher(StopEvents stopEvents, const std::string& machineFile);

// Runs shutdownWatcher on a thread of its own.
void startShutdownWatcher(StopEvents stopEvents, std::string machineFile);

// Ends the process at once with `status`. No destructors run: other threads may still be
// serving. Nothing is buffered in stdio; the log and the wake-all lines are written directly.
[[noreturn]] void endProcess(int status);
