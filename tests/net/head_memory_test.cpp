// The memory that unfinished request heads share: taken up to its bound exactly, never past
// it, and whole again once given back.
#include "net/head_memory.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using lupre::net::HeadMemory;

TEST(HeadMemory, TakesUpToItsBoundAndNoFurther) {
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
    HeadMemory memory(100);
    ASSERT_TRUE(memory.take(c.held));
    EXPECT_EQ(memory.take(c.asked), c.taken);
    EXPECT_EQ(memory.held(), c.held + (c.taken ? c.asked : 0)) << "a refusal takes nothing";
  }
}

TEST(HeadMemory, WhatIsGivenBackCanBeTakenAgain) {
  HeadMemory memory(100);
  ASSERT_TRUE(memory.take(70));
  EXPECT_FALSE(memory.take(40));
  memory.giveBack(30);
  EXPECT_TRUE(memory.take(40));
  memory.giveBack(80);
  EXPECT_EQ(memory.held(), 0U);
}

}  // namespace
