#pragma once

namespace lupre::base {

// The number of CPUs this process may run on (its affinity mask, not the machine's count).
unsigned usableCpuCount();

// Lets the calling thread yield to normal threads; `niceness` as for nice(1), above 0.
void lowerThisThreadPriority(int niceness);

}  // namespace lupre::base
