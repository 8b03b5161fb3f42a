/*
 * Checks both directions of password handling: comparing a login's password with a stored bcrypt
 * hash, and making such a hash from the configured password. Hashes for the comparison come from a
 * test helper, and those made by the code under test are verified by calling the crypt library
 * directly, so neither half is used to prove the other. Both halves meet at bcrypt's limit of 72
 * bytes, which a comparison tolerates and hashing refuses.
 */
#include "access/password.hpp"

#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "bcrypt_hash.hpp"

using namespace lupre;

namespace {

using namespace std::string_literals;

TEST(PasswordCheck, AcceptsOnlyTheExactPassword) {
  const std::string hash = makeBcryptHash("geheim");
  // The s suffix keeps the length, so "geheim\0"s has 7 bytes; as a plain literal it would be cut
  // to "geheim" and match.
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
    EXPECT_EQ(access::matchesPasswordHash(password, hash), matches) << '"' << password << '"';
  }
}

TEST(PasswordCheck, ReadsOnlyTheFirst72Bytes) {
  const std::string configured(72, 'k');
  const std::string hash = makeBcryptHash(configured);
  EXPECT_TRUE(access::matchesPasswordHash(configured, hash));
  EXPECT_TRUE(access::matchesPasswordHash(configured + "and more", hash));
  // Far beyond what the hashing library takes as a pass phrase: still not refused.
  EXPECT_TRUE(access::matchesPasswordHash(configured + std::string(4000, 'x'), hash));
  // A NUL past byte 72 lies outside what is compared, so it does no harm; within the first 72 it
  // makes the password fail.
  EXPECT_TRUE(access::matchesPasswordHash(configured + "\0after"s, hash));
  // One byte short, then a difference in byte 72 itself: together they show that the limit is not
  // below 72.
  EXPECT_FALSE(access::matchesPasswordHash(configured.substr(0, 71), hash));
  EXPECT_FALSE(access::matchesPasswordHash(configured.substr(0, 71) + "j" + "and more", hash));
}

TEST(PasswordCheck, TheServicesCostWorksToo) {
  EXPECT_TRUE(access::matchesPasswordHash("geheim", makeBcryptHash("geheim", 10)));
}

TEST(PasswordCheck, NothingButABcryptHashMatches) {
  // Its 60 characters are 7 for scheme and cost, 22 for the salt and 31 for the checksum, which is
  // where the cuts at 29 and 59 come from.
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
    EXPECT_FALSE(access::matchesPasswordHash("geheim", hash)) << hash;
    // An empty password must not match an empty or broken hash, as it could if two failed results
    // were compared.
    EXPECT_FALSE(access::matchesPasswordHash("", hash)) << hash;
  }
}

// Hashes the password again with the scheme, cost and salt that crypt reads from the front of the
// hash; equal results mean a match.
bool matches(const std::string& password, const std::string& hash) {
  // crypt_data is large, so it lives on the heap, and make_unique zeroes it. The result points
  // into it, so it must outlive the comparison.
  auto work = std::make_unique<crypt_data>();
  const char* again = crypt_rn(password.c_str(), hash.c_str(), work.get(), sizeof(crypt_data));
  return again != nullptr && hash == again;
}

TEST(HashPassword, MakesAFreshlySaltedBcryptHashAtCost10) {
  const auto first = access::hashPassword("s3cret pass");
  const auto second = access::hashPassword("s3cret pass");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  const std::string& hash = first.value();
  EXPECT_EQ(hash.substr(0, 7), "$2b$10$");
  EXPECT_EQ(hash.size(), 60U);
  EXPECT_TRUE(matches("s3cret pass", hash));
  EXPECT_FALSE(matches("s3cret pasS", hash));
  // Same password, different salt: equal hashes would mean that the salt is fixed.
  EXPECT_NE(hash, second.value());
}

TEST(HashPassword, TakesAll72BytesAndRefusesMore) {
  const std::string longest(72, 'x');
  const auto hashed = access::hashPassword(longest);
  ASSERT_TRUE(hashed.ok());
  EXPECT_TRUE(matches(longest, hashed.value()));
  // Differs in byte 72 only, so a hash that dropped the last byte would match here.
  EXPECT_FALSE(matches(longest.substr(0, 71) + "y", hashed.value()));

  // Beyond 72 bytes bcrypt would ignore the tail, so 73 is refused and not silently shortened.
  const std::pair<std::string, std::string> refused[] = {
      {"", "LUPRE_PASSWORD is unset or empty; the administrator's password is required"},
      {std::string(73, 'z'), "LUPRE_PASSWORD is longer than 72 bytes, more than bcrypt can hash"},
  };
  for (const auto& [password, message] : refused) {
    const auto result = access::hashPassword(password);
    ASSERT_FALSE(result.ok()) << password.size();
    EXPECT_EQ(result.error().text(), message);
  }
}

}  // namespace
