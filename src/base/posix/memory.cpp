#include "base/memory.hpp"

#include <malloc.h>

namespace lupre::base {

// glibc's calls; the systems this side builds for use glibc.

namespace {

// Blocks up to this size come from the arenas; larger ones are mapped and unmapped on their own.
constexpr int largestPooled = 1 << 20;
// Free memory an arena keeps at its top before it hands the rest back. The periodic release
// does not reach the tops of the threads' arenas, so this bounds what a burst leaves behind.
constexpr int keptPerArena = 1 << 20;

}  // namespace

// mallopt is not safe while other threads allocate: the server calls this before its threads.
// NOLINTBEGIN(concurrency-mt-unsafe)
void tuneAllocator(unsigned busyThreads) {
  ::mallopt(M_ARENA_MAX, static_cast<int>(busyThreads > 0 ? busyThreads : 1));
  ::mallopt(M_MMAP_THRESHOLD, largestPooled);
  ::mallopt(M_TRIM_THRESHOLD, keptPerArena);
}
// NOLINTEND(concurrency-mt-unsafe)

void releaseFreeMemory() {
  ::malloc_trim(0);
}

}  // namespace lupre::base
