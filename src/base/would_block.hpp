#pragma once

#include <exception>
#include <memory>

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
//
// What a handler has taken before such a step, and must hold once per request rather than once
// per run (a login's guess), it hands over as `carried`: the run that starts over finds it with
// takeCarriedOver(). Should no run follow, it is dropped with the exception, and its destructor
// gives back what it held.
class WouldBlock : public std::exception {
 public:
  enum class Kind { read, change, heavy };
  explicit WouldBlock(Kind kind, std::shared_ptr<void> carried = nullptr)
      : kind_(kind), carried_(std::move(carried)) {}

  Kind kind() const { return kind_; }
  const std::shared_ptr<void>& carried() const { return carried_; }
  const char* what() const noexcept override {
    return "a lock is busy on a thread that may not wait";
  }

 private:
  Kind kind_;
  std::shared_ptr<void> carried_;
};

// In a run that started over after WouldBlock: what the earlier run carried over, once; null in
// a first run or when nothing was carried.
std::shared_ptr<void> takeCarriedOver();

// While it lives, the calling thread's run is the one that starts over with `carried`; what
// the run did not take is dropped at its end.
class CarriedOver {
 public:
  explicit CarriedOver(std::shared_ptr<void> carried);
  ~CarriedOver();
  CarriedOver(const CarriedOver&) = delete;
  CarriedOver& operator=(const CarriedOver&) = delete;
};
