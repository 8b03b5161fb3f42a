#include "access/session_token.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SessionToken, IsSixtyFourLowerCaseHexCharacters) {
  const std::optional<std::string> token = lupre::access::generateSessionToken();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 64u);
  EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
}

TEST(SessionToken, EveryTokenIsNew) {
  std::set<std::string> seen;
  std::set<char> digits;
  for (int i = 0; i < 1000; ++i) {
    const std::string token = lupre::access::generateSessionToken().value();
    EXPECT_TRUE(seen.insert(token).second) << token;
    digits.insert(token.begin(), token.end());
  }
  // Random bytes use every hex digit; a broken conversion (say, only the low nibble) would not.
  EXPECT_EQ(digits.size(), 16u);
}

}  // namespace
