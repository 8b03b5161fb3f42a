#pragma once

#include <exception>

// Handlers run on the I/O threads, where nothing may wait or work for long. A lock that can be
// held for long (the machine registry's, behind a wake-all) asks mayBlock() first: where it is
// false, the lock throws WouldBlock instead of waiting, and the dispatcher runs the handler
// again from the start on a worker thread, where waiting is fine. A walk that would take long
// (a large registry) does the same. Handlers therefore change nothing before such a step.
bool mayBlock();

// Marks the calling thread, for the rest of its life, as one that must not wait.
void forbidBlockingOnThisThread();

// `change` tells a handler that waits to change something (an add waiting for the write
// lock) from one that reads: changes go to threads of their own, so that they never queue
// behind readers' work, which would undo the lock's preference for writers. `heavy` is a step
// that works for long rather than waits (a bcrypt comparison): it goes to the low-priority
// threads, so that the rest of its handler (a login page, say) runs at once on the I/O thread.
class WouldBlock : public std::exception {
 public:
  enum class Kind { read, change, heavy };
  explicit WouldBlock(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  const char* what() const noexcept override {
    return "a lock is busy on a thread that may not wait";
  }

 private:
  Kind kind_;
};
