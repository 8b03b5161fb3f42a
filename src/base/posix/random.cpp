#include "base/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace lupre::base {

// getrandom may deliver fewer bytes than asked, so the loop requests the rest. After a failure the
// buffer may be partly filled.
bool fillRandom(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace lupre::base
