#include "registry/writer_preferring_lock.hpp"

#include <cerrno>
#include <system_error>

#include "base/would_block.hpp"

namespace {

// The calls below fail only on misuse (unlocking a lock not held, a deadlock the library
// detects) or when the system runs out of resources; neither may pass silently.
void check(int result, const char* what) {
  if (result != 0) {
    throw std::system_error(result, std::generic_category(), what);
  }
}

}  // namespace

WriterPreferringLock::WriterPreferringLock() {
  pthread_rwlockattr_t attributes;
  check(pthread_rwlockattr_init(&attributes), "pthread_rwlockattr_init");
  // glibc's own rwlock prefers readers; this kind lets a waiting writer in first.
  check(pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP),
        "pthread_rwlockattr_setkind_np");
  check(pthread_rwlock_init(&lock_, &attributes), "pthread_rwlock_init");
  pthread_rwlockattr_destroy(&attributes);
}

WriterPreferringLock::~WriterPreferringLock() {
  pthread_rwlock_destroy(&lock_);
}

// On a thread that may not wait (an I/O thread), a busy lock sends the handler to a worker
// rather than stalling every connection of that thread.
void WriterPreferringLock::lock() {
  if (!http::mayBlock()) {
    if (!try_lock()) {
      throw http::WouldBlock(http::WouldBlock::Kind::change);
    }
    return;
  }
  check(pthread_rwlock_wrlock(&lock_), "pthread_rwlock_wrlock");
}

bool WriterPreferringLock::try_lock() {
  const int result = pthread_rwlock_trywrlock(&lock_);
  if (result == EBUSY) {
    return false;
  }
  check(result, "pthread_rwlock_trywrlock");
  return true;
}

void WriterPreferringLock::unlock() {
  check(pthread_rwlock_unlock(&lock_), "pthread_rwlock_unlock");
}

void WriterPreferringLock::lock_shared() {
  if (!http::mayBlock()) {
    if (!try_lock_shared()) {
      throw http::WouldBlock(http::WouldBlock::Kind::read);
    }
    return;
  }
  check(pthread_rwlock_rdlock(&lock_), "pthread_rwlock_rdlock");
}

bool WriterPreferringLock::try_lock_shared() {
  const int result = pthread_rwlock_tryrdlock(&lock_);
  if (result == EBUSY) {
    return false;
  }
  check(result, "pthread_rwlock_tryrdlock");
  return true;
}

void WriterPreferringLock::unlock_shared() {
  check(pthread_rwlock_unlock(&lock_), "pthread_rwlock_unlock");
}
