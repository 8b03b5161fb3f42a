#pragma once

#include <memory>

// The system's reader/writer lock, made to let a waiting writer in before readers that come
// after it. Not recursive. Failures of misuse or lack of resources throw std::system_error.
class WriterPreferringRwLock {
 public:
  WriterPreferringRwLock();
  ~WriterPreferringRwLock();
  WriterPreferringRwLock(const WriterPreferringRwLock&) = delete;
  WriterPreferringRwLock& operator=(const WriterPreferringRwLock&) = delete;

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
