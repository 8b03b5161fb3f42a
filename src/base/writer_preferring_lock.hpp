#pragma once

#include <memory>

namespace lupre::base {

// A reader/writer lock in which a writer that waits holds off readers that come after it, so
// a stream of overlapping readers (slow clients of the list or the page) cannot starve adds
// and removes. Usable with std::shared_lock and std::unique_lock. Not recursive: a thread
// that holds the read side must not take it again while a writer may be waiting. A thread
// that must not wait (an I/O thread) takes it with a try: try_lock_shared() is false while a
// writer holds or awaits the lock. Failures of misuse or lack of resources throw
// std::system_error.
class WriterPreferringLock {
 public:
  WriterPreferringLock();
  ~WriterPreferringLock();
  WriterPreferringLock(const WriterPreferringLock&) = delete;
  WriterPreferringLock& operator=(const WriterPreferringLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lupre::base
