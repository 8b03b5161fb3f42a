/*
 * Fills a buffer with random bytes from the system's preferred generator.
 */
#include "base/random.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace lupre::base {

bool fillRandom(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // One call takes at most a 32-bit count, so a larger buffer needs several rounds; an empty one
    // needs none.
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, ULONG_MAX));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data() + filled, part,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    filled += part;
  }
  return true;
}

}  // namespace lupre::base
