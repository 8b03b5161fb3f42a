/*
 * Builds a full read from reads that may each come back short.
 */
#include "base/file.hpp"

namespace lupre::base {

FileResult<std::size_t> readUpTo(NativeFile file, char* out, std::size_t size,
                                 std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < size) {
    const FileResult<std::size_t> got = readAt(file, out + filled, size - filled, offset + filled);
    if (!got.ok()) {
      return got.error();
    }
    // Zero means the end of the file; without this break the loop would not end.
    if (got.value() == 0) {
      break;
    }
    filled += got.value();
  }
  return filled;
}

}  // namespace lupre::base
