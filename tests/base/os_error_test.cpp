#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

TEST(DescribeErrno, ReadsInLowerCaseButKeepsAcronyms) {
  const std::pair<int, std::string> cases[] = {
      {ENETUNREACH, "network is unreachable"},
      {EACCES, "permission denied"},
      {EMFILE, "too many open files"},
      {EDOTDOT, "RFS specific error"},
  };
  for (const auto& [number, reason] : cases) {
    EXPECT_EQ(describeErrno(number), reason);
  }
}

}  // namespace
