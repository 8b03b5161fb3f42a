#include "base/memory.hpp"

#include <malloc.h>

// glibc's calls; the systems this side builds for use glibc.

void returnLargeBlocksToTheSystem() {
  // Setting the size at all also stops glibc from raising it (and the trim size with it).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void releaseFreeMemory() {
  ::malloc_trim(0);
}
