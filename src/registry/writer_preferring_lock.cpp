#include "registry/writer_preferring_lock.hpp"

#include "base/would_block.hpp"

// On a thread that may not wait (an I/O thread), a busy lock sends the handler to a worker
// rather than stalling every connection of that thread.
void WriterPreferringLock::lock() {
  if (!http::mayBlock()) {
    if (!try_lock()) {
      throw http::WouldBlock(http::WouldBlock::Kind::change);
    }
    return;
  }
  lock_.lock();
}

bool WriterPreferringLock::try_lock() {
  return lock_.try_lock();
}

void WriterPreferringLock::unlock() {
  lock_.unlock();
}

void WriterPreferringLock::lock_shared() {
  if (!http::mayBlock()) {
    if (!try_lock_shared()) {
      throw http::WouldBlock(http::WouldBlock::Kind::read);
    }
    return;
  }
  lock_.lock_shared();
}

bool WriterPreferringLock::try_lock_shared() {
  return lock_.try_lock_shared();
}

void WriterPreferringLock::unlock_shared() {
  lock_.unlock_shared();
}
