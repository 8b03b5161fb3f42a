#include "base/writer_preferring_lock.hpp"

#include <condition_variable>
#include <mutex>

namespace lupre::base {

// Windows' slim reader/writer locks promise no order between readers and writers, so the
// preference is kept here: a reader waits while a writer holds the lock or waits for it.
struct WriterPreferringLock::State {
  std::mutex mutex;
  std::condition_variable readersMayEnter;
  std::condition_variable writerMayEnter;
  unsigned readers = 0;
  unsigned waitingWriters = 0;
  bool writer = false;
};

WriterPreferringLock::WriterPreferringLock() : state_(std::make_unique<State>()) {}

WriterPreferringLock::~WriterPreferringLock() = default;

void WriterPreferringLock::lock() {
  std::unique_lock guard(state_->mutex);
  ++state_->waitingWriters;
  state_->writerMayEnter.wait(guard, [&] { return !state_->writer && state_->readers == 0; });
  --state_->waitingWriters;
  state_->writer = true;
}

bool WriterPreferringLock::try_lock() {
  const std::lock_guard guard(state_->mutex);
  if (state_->writer || state_->readers > 0) {
    return false;
  }
  state_->writer = true;
  return true;
}

void WriterPreferringLock::unlock() {
  {
    const std::lock_guard guard(state_->mutex);
    state_->writer = false;
  }
  // The next writer, if one waits, goes first; the readers recheck and wait again then.
  state_->writerMayEnter.notify_one();
  state_->readersMayEnter.notify_all();
}

void WriterPreferringLock::lock_shared() {
  std::unique_lock guard(state_->mutex);
  state_->readersMayEnter.wait(guard,
                               [&] { return !state_->writer && state_->waitingWriters == 0; });
  ++state_->readers;
}

bool WriterPreferringLock::try_lock_shared() {
  const std::lock_guard guard(state_->mutex);
  if (state_->writer || state_->waitingWriters > 0) {
    return false;
  }
  ++state_->readers;
  return true;
}

void WriterPreferringLock::unlock_shared() {
  bool last = false;
  {
    const std::lock_guard guard(state_->mutex);
    last = --state_->readers == 0;
  }
  if (last) {
    state_->writerMayEnter.notify_one();
  }
}

}  // namespace lupre::base
