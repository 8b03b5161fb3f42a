#pragma once

#include <cstddef>
#include <memory>

namespace lupre::protocol {

// The frames of an HTTP/2 connection's next write. Its room is not cleared when it grows:
// every byte is written before it is sent, and a body's 16 KB slices would otherwise be
// cleared first.
struct Http2Output {
  char* extend(std::size_t n, std::size_t least);  // `n` more bytes at the end, to be written
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t sent = 0;
  std::size_t capacity = 0;
};

}  // namespace lupre::protocol
