#pragma once

#include <atomic>
#include <cstddef>

namespace lupre::base {

// Memory that connections hold together beyond what each may keep, against one bound (what
// requests in progress hold, say): a connection takes its share before its buffers grow and
// gives it back when they shrink or the connection ends. One atomic counter, touched only when
// a connection outgrows what it keeps, so an ordinary request takes no lock and no shared write.
class MemoryPool {
 public:
  explicit MemoryPool(std::size_t bound) : bound_(bound) {}
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // Takes `bytes` more, unless that would pass the bound: then takes nothing and says so.
  bool take(std::size_t bytes);
  void giveBack(std::size_t bytes);
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const std::size_t bound_;
  std::atomic<std::size_t> held_{0};
};

// The pools a connection draws on; none: it holds without a bound.
struct MemoryPools {
  MemoryPool* requests = nullptr;        // requests in progress
  MemoryPool* stalledAnswers = nullptr;  // HTTP/2 answers that wait for their reader
};

// What one connection holds of a MemoryPool (none: it holds without a bound), given back
// whole when the claim ends.
class MemoryClaim {
 public:
  explicit MemoryClaim(MemoryPool* memory) : memory_(memory) {}
  ~MemoryClaim();
  MemoryClaim(const MemoryClaim&) = delete;
  MemoryClaim& operator=(const MemoryClaim&) = delete;

  // Holds `bytes` in all from now on, taking or giving back the difference: false, holding
  // what it held before, when more is asked than is left.
  bool hold(std::size_t bytes);
  std::size_t held() const { return held_; }

 private:
  MemoryPool* const memory_;
  std::size_t held_ = 0;
};

// What of `bytes` lies beyond the `kept` that needs no share of the memory.
constexpr std::size_t beyond(std::size_t bytes, std::size_t kept) {
  return bytes > kept ? bytes - kept : 0;
}

}  // namespace lupre::base
