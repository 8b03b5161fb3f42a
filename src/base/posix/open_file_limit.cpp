/*
 * Reads the soft descriptor limit; an unlimited setting and a failed query both give the largest
 * size.
 */
#include "base/open_file_limit.hpp"

#include <sys/resource.h>

#include <limits>

namespace lupre::base {

std::size_t openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace lupre::base
