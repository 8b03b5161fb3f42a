#include "base/open_file_limit.hpp"

#include <limits>

namespace lupre::base {

// Sockets are handles, which have no per-process limit to derive a budget from.
std::size_t openFileLimit() {
  return std::numeric_limits<std::size_t>::max();
}

}  // namespace lupre::base
