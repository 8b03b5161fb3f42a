// Memory that connections share: taken up to its bound exactly, never past it,
// and whole again once given back; a connection's claim holds what it is told, and no more.
#include "base/memory_pool.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

namespace {

using lupre::base::MemoryClaim;
using lupre::base::MemoryPool;

TEST(MemoryPool, TakesUpToItsBoundAndNoFurther) {
  struct Case {
    const char* what;
    std::size_t held;
    std::size_t asked;
    bool taken;
  };
  for (const Case& c :
       {Case{"all of it at once", 0, 100, true}, Case{"what is left exactly", 60, 40, true},
        Case{"one byte more than is left", 60, 41, false},
        Case{"anything when full", 100, 1, false}, Case{"more than the whole", 0, 101, false},
        Case{"nothing when full", 100, 0, true}}) {
    SCOPED_TRACE(c.what);
    MemoryPool memory(100);
    ASSERT_TRUE(memory.take(c.held));
    EXPECT_EQ(memory.take(c.asked), c.taken);
    EXPECT_EQ(memory.held(), c.held + (c.taken ? c.asked : 0)) << "a refusal takes nothing";
  }
}

TEST(MemoryPool, WhatIsGivenBackCanBeTakenAgain) {
  MemoryPool memory(100);
  ASSERT_TRUE(memory.take(70));
  EXPECT_FALSE(memory.take(40));
  memory.giveBack(30);
  EXPECT_TRUE(memory.take(40));
  memory.giveBack(80);
  EXPECT_EQ(memory.held(), 0U);
}

// Two connections' claims on one memory: growing takes the difference only, a growth that does
// not fit leaves the claim as it was, shrinking gives back, and a claim that ends gives all.
TEST(MemoryClaim, HoldsWhatItIsToldWithinWhatIsLeft) {
  MemoryPool memory(100);
  std::optional<MemoryClaim> first(std::in_place, &memory);
  MemoryClaim second(&memory);
  EXPECT_TRUE(first->hold(30));
  EXPECT_TRUE(first->hold(60));
  EXPECT_EQ(memory.held(), 60U) << "growing takes only the difference";
  EXPECT_FALSE(second.hold(41));
  EXPECT_EQ(second.held(), 0U);
  EXPECT_EQ(memory.held(), 60U) << "a refused growth takes nothing";
  EXPECT_TRUE(second.hold(40));
  EXPECT_FALSE(first->hold(61));
  EXPECT_EQ(first->held(), 60U) << "a refused growth keeps what was held";
  EXPECT_TRUE(first->hold(10));
  EXPECT_EQ(memory.held(), 50U);
  first.reset();
  EXPECT_EQ(memory.held(), 40U) << "a claim that ends gives back what it held";
}

TEST(MemoryClaim, WithoutAMemoryHoldsAnything) {
  MemoryClaim unbounded(nullptr);
  EXPECT_TRUE(unbounded.hold(SIZE_MAX));
  EXPECT_EQ(unbounded.held(), SIZE_MAX);
}

}  // namespace
