#pragma once

#include <atomic>
#include <cstddef>

namespace lupre::net {

// The memory that requests in progress hold together beyond what every connection may keep,
// against one bound: a connection takes its share before its buffers grow and gives it back
// when they shrink or the connection ends. One atomic counter, touched only when a request
// outgrows what a connection keeps, so an ordinary request takes no lock and no shared write.
class RequestMemory {
 public:
  explicit RequestMemory(std::size_t bound) : bound_(bound) {}
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // Takes `bytes` more, unless that would pass the bound: then takes nothing and says so.
  bool take(std::size_t bytes);
  void giveBack(std::size_t bytes);
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const std::size_t bound_;
  std::atomic<std::size_t> held_{0};
};

// What one connection holds of a RequestMemory (none: it holds without a bound), given back
// whole when the claim ends.
class MemoryClaim {
 public:
  explicit MemoryClaim(RequestMemory* memory) : memory_(memory) {}
  ~MemoryClaim();
  MemoryClaim(const MemoryClaim&) = delete;
  MemoryClaim& operator=(const MemoryClaim&) = delete;

  // Holds `bytes` in all from now on, taking or giving back the difference: false, holding
  // what it held before, when more is asked than is left.
  bool hold(std::size_t bytes);
  std::size_t held() const { return held_; }

 private:
  RequestMemory* const memory_;
  std::size_t held_ = 0;
};

// What of `bytes` lies beyond the `kept` that needs no share of the memory.
constexpr std::size_t beyond(std::size_t bytes, std::size_t kept) {
  return bytes > kept ? bytes - kept : 0;
}

}  // namespace lupre::net
