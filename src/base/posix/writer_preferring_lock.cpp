#include "base/writer_preferring_lock.hpp"

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace lupre::base {

namespace {

// The calls below fail only on misuse (unlocking a lock not held, a deadlock the library
// detects) or when the system runs out of resources; neither may pass silently.
void check(int result, const char* what) {
  if (result != 0) {
    throw std::system_error(result, std::generic_category(), what);
  }
}

// The result of a try: false while another holds the lock, else as check.
bool acquired(int result, const char* what) {
  if (result == EBUSY) {
    return false;
  }
  check(result, what);
  return true;
}

}  // namespace

struct WriterPreferringLock::State {
  pthread_rwlock_t lock;
};

WriterPreferringLock::WriterPreferringLock() : state_(std::make_unique<State>()) {
  pthread_rwlockattr_t attributes;
  check(pthread_rwlockattr_init(&attributes), "pthread_rwlockattr_init");
  // glibc's own rwlock prefers readers; this kind lets a waiting writer in first.
  check(pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP),
        "pthread_rwlockattr_setkind_np");
  check(pthread_rwlock_init(&state_->lock, &attributes), "pthread_rwlock_init");
  pthread_rwlockattr_destroy(&attributes);
}

WriterPreferringLock::~WriterPreferringLock() {
  pthread_rwlock_destroy(&state_->lock);
}

void WriterPreferringLock::lock() {
  check(pthread_rwlock_wrlock(&state_->lock), "pthread_rwlock_wrlock");
}

bool WriterPreferringLock::try_lock() {
  return acquired(pthread_rwlock_trywrlock(&state_->lock), "pthread_rwlock_trywrlock");
}

void WriterPreferringLock::unlock() {
  check(pthread_rwlock_unlock(&state_->lock), "pthread_rwlock_unlock");
}

void WriterPreferringLock::lock_shared() {
  check(pthread_rwlock_rdlock(&state_->lock), "pthread_rwlock_rdlock");
}

bool WriterPreferringLock::try_lock_shared() {
  return acquired(pthread_rwlock_tryrdlock(&state_->lock), "pthread_rwlock_tryrdlock");
}

void WriterPreferringLock::unlock_shared() {
  check(pthread_rwlock_unlock(&state_->lock), "pthread_rwlock_unlock");
}

}  // namespace lupre::base
