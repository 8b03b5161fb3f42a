#include "base/memory.hpp"

#include <malloc.h>

namespace lupre::base {

// The C runtime's heap takes no tuning of arenas or thresholds.
void tuneAllocator(unsigned /*busyThreads*/) {}

void releaseFreeMemory() {
  // Hands the heap's free pages back to the system, as malloc_trim does.
  _heapmin();
}

}  // namespace lupre::base
