#include "base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace lupre;

namespace {

// Two draws alike, or a stretch left as it was, would mean the source or the filling loop failed.
TEST(FillRandom, FillsEveryByteWithFreshValues) {
  std::array<unsigned char, 32> first{};
  std::array<unsigned char, 32> second{};
  ASSERT_TRUE(base::fillRandom(first));
  ASSERT_TRUE(base::fillRandom(second));
  EXPECT_NE(first, second);

  // More than the 256 bytes that one read of the Linux source is sure to deliver whole.
  std::vector<unsigned char> large(1 << 20, 0);
  ASSERT_TRUE(base::fillRandom(large));
  const auto tail = large.end() - 64;
  EXPECT_TRUE(std::any_of(tail, large.end(), [](unsigned char byte) { return byte != 0; }));
}

}  // namespace
