#include "base/writer_preferring_lock.hpp"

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
  waitToWrite();
}

void WriterPreferringLock::lock_shared() {
  if (!http::mayBlock()) {
    if (!try_lock_shared()) {
      throw http::WouldBlock(http::WouldBlock::Kind::read);
    }
    return;
  }
  waitToRead();
}
