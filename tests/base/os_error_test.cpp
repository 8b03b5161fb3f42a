#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

// Numbers that every C library describes alike; the socket errors are described by the system
// and checked where they arise (the wake tests).
TEST(DescribeErrno, ReadsInLowerCase) {
  const std::pair<int, std::string> cases[] = {
      {EACCES, "permission denied"},
      {EMFILE, "too many open files"},
      {ENOENT, "no such file or directory"},
  };
  for (const auto& [number, reason] : cases) {
    EXPECT_EQ(lupre::base::describeErrno(number), reason);
  }
}

TEST(LowerFirstLetter, LowersTheFirstCapitalButKeepsAcronyms) {
  const std::pair<std::string, std::string> cases[] = {
      {"Network is unreachable", "network is unreachable"},
      {"RFS specific error", "RFS specific error"},
      {"already lower", "already lower"},
      {"A", "a"},
      {"", ""},
  };
  for (const auto& [text, lowered] : cases) {
    EXPECT_EQ(lupre::base::lowerFirstLetter(text), lowered);
  }
}

}  // namespace
