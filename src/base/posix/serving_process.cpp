#include "base/serving_process.hpp"

#include <sys/resource.h>

#include <csignal>

namespace lupre::base {

void prepareServingProcess() {
  // A thousand connections need more descriptors than the usual soft limit of 1024.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace lupre::base
