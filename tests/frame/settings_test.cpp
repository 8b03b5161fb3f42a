/*
 * Checks how settings are read from environment variables and how the administrator's password is
 * hashed. The environment is shared by the whole process, so the fixture clears the variables
 * around each of its tests, and the table loops clear them again before each case. The hashing
 * tests need no environment; they verify a result by hashing the password again with crypt_rn.
 */
#include "frame/settings.hpp"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

namespace {

// Lists the variables that the fixture clears. A test that sets one not named here would leak it
// into later cases, and a value from the developer's shell would get through as well.
const char* const variables[] = {
    "LUPRE_USERNAME", "LUPRE_PASSWORD",       "LUPRE_PRODUCTIVE",    "LUPRE_DB",       "HTTP_PORT",
    "HTTP_TLS",       "HTTP_TLS_CERTIFICATE", "HTTP_TLS_PRIVATEKEY", "LUPRE_TEST_FLAG"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { clearEnvironment(); }
  void TearDown() override { clearEnvironment(); }

  static void clearEnvironment() {
    for (const char* name : variables) {
      ::unsetenv(name);
    }
  }

  // Starts from a cleared environment, so a variable missing from the map is really unset and not
  // left over from the case before. The final 1 lets setenv overwrite.
  static void setEnvironment(const std::map<std::string, std::string>& values) {
    clearEnvironment();
    for (const auto& [name, value] : values) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
};

TEST_F(SettingsTest, EnabledKnowsSixWordsInAnyCaseAndOtherwiseTakesTheDefault) {
  // An empty second value means that the text is not recognised and the default must come back.
  // Surrounding spaces, prefixes such as "tr" and common words such as "yes" all belong to that
  // group.
  const std::pair<std::optional<std::string>, std::optional<bool>> cases[] = {
      {"1", true},      {"t", true},         {"T", true},      {"true", true},   {"TRUE", true},
      {"True", true},   {"tRuE", true},      {"0", false},     {"f", false},     {"F", false},
      {"false", false}, {"FALSE", false},    {"False", false}, {"fAlSe", false}, {std::nullopt, {}},
      {"", {}},         {" true", {}},       {"true ", {}},    {"yes", {}},      {"no", {}},
      {"on", {}},       {"off", {}},         {"2", {}},        {"tr", {}},       {"truee", {}},
      {"00", {}},       {"\xC5\xA2rue", {}},
  };
  for (const auto& [value, recognised] : cases) {
    // Each text runs with both defaults, as one alone could pass by chance: "yes" must give false
    // with default false and true with default true, while "1" must give true with both.
    for (const bool fallback : {false, true}) {
      clearEnvironment();
      if (value) {
        ::setenv("LUPRE_TEST_FLAG", value->c_str(), 1);
      }
      EXPECT_EQ(Enabled("LUPRE_TEST_FLAG", fallback), recognised.value_or(fallback))
          << (value ? "\"" + *value + "\"" : "unset") << " with default " << fallback;
    }
  }
}

using Fields = std::tuple<std::string, std::string, bool, std::string, std::string, bool,
                          std::string, std::string, std::string>;

// Packs the settings into a tuple, so that one comparison covers all of them. The order must match
// the Fields alias: several neighbours are strings, and a swap would still compile.
Fields fieldsOf(const Settings& s) {
  return {s.userName,   s.password,        s.productive,     s.machineFile, s.port,
          s.tlsEnabled, s.certificateFile, s.privateKeyFile, s.staticRoot};
}

TEST_F(SettingsTest, ReadSettingsAppliesDefaultsAndProductiveMode) {
  const Fields defaults{"root",
                        "",
                        false,
                        "./machines.json",
                        "8080",
                        true,
                        "./server-cert.pem",
                        "./server-key.pem",
                        "./static"};
  // Empty variables count as unset, hence the second case equals the defaults. Productive mode
  // moves both the machine file and the static root under /data, and a non-empty LUPRE_DB then
  // replaces only the former. In the last two cases "yes" and "on" do not switch productive mode
  // on, and "off" and " false" do not switch TLS off.
  const std::pair<std::map<std::string, std::string>, Fields> cases[] = {
      {{}, defaults},
      {{{"LUPRE_USERNAME", ""},
        {"LUPRE_PASSWORD", ""},
        {"LUPRE_PRODUCTIVE", ""},
        {"LUPRE_DB", ""},
        {"HTTP_PORT", ""},
        {"HTTP_TLS", ""},
        {"HTTP_TLS_CERTIFICATE", ""},
        {"HTTP_TLS_PRIVATEKEY", ""}},
       defaults},
      // Text is taken as it stands; LUPRE_DB counts only in productive mode.
      {{{"LUPRE_USERNAME", " admin "},
        {"LUPRE_PASSWORD", " pass word "},
        {"LUPRE_DB", "/srv/db.json"},
        {"HTTP_PORT", "not a port"},
        {"HTTP_TLS", "FALSE"},
        {"HTTP_TLS_CERTIFICATE", "cert dir/c.pem"},
        {"HTTP_TLS_PRIVATEKEY", "k.pem"}},
       {" admin ", " pass word ", false, "./machines.json", "not a port", false, "cert dir/c.pem",
        "k.pem", "./static"}},
      {{{"LUPRE_PRODUCTIVE", "True"}, {"LUPRE_DB", ""}},
       {"root", "", true, "/data/machines.json", "8080", true, "./server-cert.pem",
        "./server-key.pem", "/data/static"}},
      {{{"LUPRE_PRODUCTIVE", "1"}, {"LUPRE_DB", " db.json"}, {"HTTP_TLS", "0"}},
       {"root", "", true, " db.json", "8080", false, "./server-cert.pem", "./server-key.pem",
        "/data/static"}},
      {{{"LUPRE_PRODUCTIVE", "yes"}, {"LUPRE_DB", "db.json"}, {"HTTP_TLS", "off"}}, defaults},
      {{{"LUPRE_PRODUCTIVE", "on"}, {"HTTP_TLS", " false"}}, defaults},
  };
  for (const auto& [environment, expected] : cases) {
    setEnvironment(environment);
    EXPECT_EQ(fieldsOf(readSettings()), expected) << testing::PrintToString(environment);
  }
}

// Passes the stored hash as the setting, from which crypt_rn takes the method, cost and salt; the
// right password then reproduces the hash exactly. A null result means that hashing failed and
// counts as no match.
bool matches(const std::string& password, const std::string& hash) {
  // The returned text lies inside this buffer, so it must live until the comparison is done. The
  // structure is large, which is why it is on the heap.
  auto work = std::make_unique<crypt_data>();
  const char* again = crypt_rn(password.c_str(), hash.c_str(), work.get(), sizeof(crypt_data));
  return again != nullptr && hash == again;
}

TEST(HashPassword, MakesAFreshlySaltedBcryptHashAtCost10) {
  const auto first = hashPassword("s3cret pass");
  const auto second = hashPassword("s3cret pass");
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  const std::string& hash = std::get<std::string>(first);
  EXPECT_EQ(hash.substr(0, 7), "$2b$10$");
  // The prefix has 7 characters, the salt 22 and the digest 31, which makes 60.
  EXPECT_EQ(hash.size(), 60U);
  EXPECT_TRUE(matches("s3cret pass", hash));
  EXPECT_FALSE(matches("s3cret pasS", hash));
  // The same password hashed twice must differ, which shows that the salt is not fixed.
  EXPECT_NE(hash, std::get<std::string>(second));
}

TEST(HashPassword, TakesAll72BytesAndRefusesMore) {
  const std::string longest(72, 'x');
  const auto hashed = hashPassword(longest);
  ASSERT_TRUE(std::holds_alternative<std::string>(hashed));
  EXPECT_TRUE(matches(longest, std::get<std::string>(hashed)));
  // Only byte 72 differs here. A match would mean that the last byte had been dropped before
  // hashing.
  EXPECT_FALSE(matches(longest.substr(0, 71) + "y", std::get<std::string>(hashed)));

  const std::pair<std::string, std::string> refused[] = {
      {"", "LUPRE_PASSWORD is unset or empty; the administrator's password is required"},
      {std::string(73, 'z'), "LUPRE_PASSWORD is longer than 72 bytes, more than bcrypt can hash"},
  };
  // Covers both ends of the allowed length: 0 bytes and 73 bytes are refused, each with its own
  // message. A failed check prints the length instead of the password.
  for (const auto& [password, message] : refused) {
    const auto result = hashPassword(password);
    ASSERT_TRUE(std::holds_alternative<Error>(result)) << password.size();
    EXPECT_EQ(std::get<Error>(result).text(), message);
  }
}

}  // namespace
