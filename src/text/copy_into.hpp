#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace lupre::text {

// Writes `text` at `at`, where room for it must be, and returns the end of what it wrote.
// Composing the "/list" answer, made of many short texts (names and MAC texts), went mostly
// into calls of memcpy, which for 8 to 32 bytes cost more than the copy itself; those sizes are
// copied here as two overlapping blocks that the compiler writes inline.
inline char* copyInto(char* at, std::string_view text) {
  const std::size_t size = text.size();
  const char* from = text.data();
  if (size >= 8 && size <= 16) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(at, &head, 8);
    std::memcpy(at + size - 8, &tail, 8);
  } else if (size > 16 && size <= 32) {
    char head[16];
    char tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(at, head, 16);
    std::memcpy(at + size - 16, tail, 16);
  } else {
    std::memcpy(at, from, size);
  }
  return at + size;
}

}  // namespace lupre::text
