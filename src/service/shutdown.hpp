#pragma once

#include <signal.h>

#include <string>

// The queue of stop signals, SIGINT and SIGTERM. Subscribing blocks both in the calling thread,
// and every thread started later inherits that mask: an arriving stop signal then no longer
// ends the process but stays pending in the kernel, which keeps at most one of each and drops
// repeats, until the watcher takes it.
class StopSignals {
 public:
  // Subscribes. Must run before any other thread exists, or that thread could still receive
  // a signal with its default effect.
  StopSignals();

  // Waits for the next stop signal and returns its number.
  int take() const;

 private:
  sigset_t signals_;
};

// Waits for one stop signal, writes the machine file, logs "error saving machines: %v" when
// that fails, and ends the process with status 0 either way. Requests in progress are not
// waited for, and a second signal changes nothing: nobody takes it.
[[noreturn]] void shutdownWatcher(StopSignals stopSignals, const std::string& machineFile);

// Runs shutdownWatcher on a thread of its own.
void startShutdownWatcher(StopSignals stopSignals, std::string machineFile);

// Ends the process at once with `status`. No destructors run: other threads may still be
// serving. Nothing is buffered in stdio; the log and the wake-all lines are written directly.
[[noreturn]] void endProcess(int status);
