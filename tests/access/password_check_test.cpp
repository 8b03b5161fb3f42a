#include "access/password_check.hpp"

#include <gtest/gtest.h>

#include "bcrypt_hash.hpp"

namespace {

using namespace std::string_literals;

TEST(PasswordCheck, AcceptsOnlyTheExactPassword) {
  const std::string hash = makeBcryptHash("geheim");
  const std::pair<std::string, bool> cases[] = {
      {"geheim", true},
      {"geheim ", false},
      {" geheim", false},
      {"Geheim", false},
      {"gehei", false},
      {"", false},
      {"geheim\n", false},
      // A NUL would end a C string right after the real password.
      {"geheim\0"s, false},
      {"geheim\0tail"s, false},
  };
  for (const auto& [password, matches] : cases) {
    EXPECT_EQ(matchesPasswordHash(password, hash), matches) << '"' << password << '"';
  }
}

TEST(PasswordCheck, ReadsOnlyTheFirst72Bytes) {
  const std::string configured(72, 'k');
  const std::string hash = makeBcryptHash(configured);
  EXPECT_TRUE(matchesPasswordHash(configured, hash));
  EXPECT_TRUE(matchesPasswordHash(configured + "and more", hash));
  // Far beyond what the hashing library takes as a pass phrase: still not refused.
  EXPECT_TRUE(matchesPasswordHash(configured + std::string(4000, 'x'), hash));
  EXPECT_TRUE(matchesPasswordHash(configured + "\0after"s, hash));
  EXPECT_FALSE(matchesPasswordHash(configured.substr(0, 71), hash));
  EXPECT_FALSE(matchesPasswordHash(configured.substr(0, 71) + "j" + "and more", hash));
}

TEST(PasswordCheck, TheServicesCostWorksToo) {
  EXPECT_TRUE(matchesPasswordHash("geheim", makeBcryptHash("geheim", 10)));
}

TEST(PasswordCheck, NothingButABcryptHashMatches) {
  const std::string bcrypt = makeBcryptHash("geheim");
  const std::string cases[] = {
      "",
      "geheim",
      bcrypt.substr(0, 29),  // the setting alone, without the checksum
      bcrypt.substr(0, 59),  // one character short
      "$1$abcdefgh$",        // another scheme
      "$6$salt$",
      "ab",  // traditional DES salt
      "$2b$04$" + std::string(53, '!'),
  };
  for (const std::string& hash : cases) {
    EXPECT_FALSE(matchesPasswordHash("geheim", hash)) << hash;
    EXPECT_FALSE(matchesPasswordHash("", hash)) << hash;
  }
}

}  // namespace
