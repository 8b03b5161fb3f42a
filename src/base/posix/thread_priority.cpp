/*
 * Counts the CPUs open to this process and lowers the priority of single threads.
 */
#include "base/thread_priority.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace lupre::base {

unsigned usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails when the kernel's mask is larger than the set; the hardware count then serves, or 1 if
  // that is unknown.
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void lowerThisThreadPriority(int niceness) {
  // Linux keeps a niceness per thread; lowering it needs no privilege.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
}

}  // namespace lupre::base
