#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace lupre::protocol {

// The room `body` has once it is made ready for `wanted` bytes as appending grows a text: at
// least twice what it had, so that a body arriving in small pieces is not copied each time.
// Known before the memory is taken, so that the memory is held before it is allocated.
inline std::size_t grownBodyRoom(const std::string& body, std::size_t wanted) {
  return wanted <= body.capacity() ? body.capacity() : std::max(wanted, 2 * body.capacity());
}

// Makes `body` ready for `wanted` bytes, to the room grownBodyRoom gave.
inline void growBody(std::string& body, std::size_t wanted) {
  if (wanted > body.capacity()) {
    body.reserve(grownBodyRoom(body, wanted));
  }
}

// Empties `body` and lets its room go: assigning an empty text would keep the room.
inline void dropBody(std::string& body) {
  std::string().swap(body);
}

}  // namespace lupre::protocol
