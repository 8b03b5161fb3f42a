#include "base/writer_preferring_lock.hpp"

#include "base/would_block.hpp"

// On a thread that may not wait (an I/O thread), a busy lock sends the handler to a worker
// rather than stalling every connection of that thread.
void WriterPreferringLock::lock() {
  if (!mayBlock()) {
    if (!try_lock()) {
      throw WouldBlock(WouldBlock::Kind::change);
    }
    return;
  }
  waitToWrite();
}

void WriterPreferringLock::lock_shared() {
  if (!mayBlock()) {
    if (!try_lock_shared()) {
      throw WouldBlock(WouldBlock::Kind::read);
    }
    return;
  }
  waitToRead();
}
