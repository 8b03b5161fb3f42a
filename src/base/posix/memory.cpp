#include "base/memory.hpp"

#include <malloc.h>

namespace {

// Answers up to this size (a management page of some thousands of machines) come from the
// arenas; larger ones are mapped and unmapped on their own.
constexpr int largestPooled = 4 << 20;
// Free memory an arena keeps at its top before it hands the rest back.
constexpr int keptPerArena = 8 << 20;

}  // namespace

void tuneAllocator(unsigned busyThreads) {
  ::mallopt(M_ARENA_MAX, static_cast<int>(busyThreads > 0 ? busyThreads : 1));
  // Fixed values also end glibc's own adjustment of the two thresholds.
  ::mallopt(M_MMAP_THRESHOLD, largestPooled);
  ::mallopt(M_TRIM_THRESHOLD, keptPerArena);
}

void releaseFreeMemory() {
  ::malloc_trim(0);
}
