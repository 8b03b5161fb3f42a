#pragma once

#include <atomic>
#include <cstddef>

namespace lupre::net {

// The memory that the buffers of unfinished request heads hold together, against one bound:
// a connection takes its share before its buffer grows and gives it back when the buffer
// shrinks or the connection ends. One atomic counter, touched only when a head outgrows what
// every connection may keep, so an ordinary read takes no lock and no shared write.
class HeadMemory {
 public:
  explicit HeadMemory(std::size_t bound) : bound_(bound) {}
  HeadMemory(const HeadMemory&) = delete;
  HeadMemory& operator=(const HeadMemory&) = delete;

  // Takes `bytes` more, unless that would pass the bound: then takes nothing and says so.
  bool take(std::size_t bytes);
  void giveBack(std::size_t bytes);
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const std::size_t bound_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace lupre::net
