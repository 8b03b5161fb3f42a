#include "text/copy_into.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every length around the block sizes: the text lands whole, and not a byte before or after it
// changes, which an overlap computed one byte off would show.
TEST(CopyInto, WritesExactlyTheTextAtEveryLength) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string room(64, '.');
    char* end = lupre::text::copyInto(room.data() + 8, std::string_view(source).substr(0, length));
    EXPECT_EQ(end, room.data() + 8 + length) << length;
    EXPECT_EQ(room, std::string(8, '.') + source.substr(0, length) + std::string(56 - length, '.'))
        << length;
  }
}

}  // namespace
