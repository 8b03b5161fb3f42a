#include "base/memory_pool.hpp"

namespace lupre::base {

bool MemoryPool::take(std::size_t bytes) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > bound_ - held) {
      return false;
    }
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void MemoryPool::giveBack(std::size_t bytes) {
  held_.fetch_sub(bytes, std::memory_order_relaxed);
}

MemoryClaim::~MemoryClaim() {
  hold(0);
}

bool MemoryClaim::hold(std::size_t bytes) {
  if (memory_ == nullptr) {
    held_ = bytes;
    return true;
  }
  if (bytes > held_ && !memory_->take(bytes - held_)) {
    return false;
  }
  if (bytes < held_) {
    memory_->giveBack(held_ - bytes);
  }
  held_ = bytes;
  return true;
}

}  // namespace lupre::base
