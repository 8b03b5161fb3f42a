#pragma once

namespace lupre::base {

// What asks the process to stop: an interrupt (Ctrl+C; SIGINT, or Ctrl+Break on Windows) or a
// termination (SIGTERM; on Windows the console closing, a logoff or a shutdown).
enum class StopEvent { interrupt, termination };

// The queue of stop events, holding at most one of each kind: a repeat that arrives before
// the watcher takes the first is dropped. On POSIX systems subscribing blocks SIGINT and SIGTERM
// in the calling thread, and every thread started later inherits that mask; on Windows a
// console handler takes the events.
class StopEvents {
 public:
  // Subscribes. Must run before any other thread exists, or that thread could still receive
  // a signal with its default effect.
  StopEvents();

  // Waits for the next stop event.
  StopEvent take() const;
};

}  // namespace lupre::base
