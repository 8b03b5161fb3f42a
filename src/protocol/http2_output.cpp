/*
 * Reserves bytes at the buffer's end, at least doubling it when they do not fit; growth moves the
 * buffer, so pointers from earlier calls no longer hold.
 */
#include "protocol/http2_output.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lupre::protocol {

char* Http2Output::extend(std::size_t n, std::size_t least) {
  if (size + n > capacity) {
    const std::size_t room = std::max({2 * capacity, size + n, least});
    auto grown = std::make_unique_for_overwrite<char[]>(room);
    if (size > 0) {
      std::memcpy(grown.get(), bytes.get(), size);
    }
    bytes = std::move(grown);
    capacity = room;
  }
  char* end = bytes.get() + size;
  size += n;
  return end;
}

}  // namespace lupre::protocol
