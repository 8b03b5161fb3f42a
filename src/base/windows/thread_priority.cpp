#include "base/thread_priority.hpp"

#include <windows.h>

#include <bit>
#include <thread>

namespace lupre::base {

unsigned usableCpuCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    const int count = std::popcount(static_cast<unsigned long long>(process));
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void lowerThisThreadPriority(int /*niceness*/) {
  // Windows has a few priority steps instead of niceness; one below normal is the same intent.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace lupre::base
