/*
 * Counts by compare-and-swap: a failed exchange reloads the held amount, so the bound is checked
 * again before the next try.
 */
#include "net/head_memory.hpp"

namespace lupre::net {

bool HeadMemory::take(std::size_t bytes) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > bound_ - held) {
      return false;
    }
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void HeadMemory::giveBack(std::size_t bytes) {
  held_.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace lupre::net
