/*
 * Checks the environment helpers by setting a variable, reading it back as text or as a flag, and
 * erasing it. The environment belongs to the whole process, so each test uses a variable name of
 * its own.
 */
#include "base/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

using namespace lupre;

namespace {

TEST(Environment, EnabledKnowsSixWordsInAnyCaseAndOtherwiseTakesTheDefault) {
  // An empty second value marks a word that is not recognised.
  const std::pair<std::optional<std::string>, std::optional<bool>> cases[] = {
      {"1", true},      {"t", true},         {"T", true},      {"true", true},   {"TRUE", true},
      {"True", true},   {"tRuE", true},      {"0", false},     {"f", false},     {"F", false},
      {"false", false}, {"FALSE", false},    {"False", false}, {"fAlSe", false}, {std::nullopt, {}},
      {"", {}},         {" true", {}},       {"true ", {}},    {"yes", {}},      {"no", {}},
      {"on", {}},       {"off", {}},         {"2", {}},        {"tr", {}},       {"truee", {}},
      {"00", {}},       {"\xC5\xA2rue", {}},
  };
  for (const auto& [value, recognised] : cases) {
    // One default could not tell a recognised word from a fallback: "no" must give true when the
    // default is true.
    for (const bool fallback : {false, true}) {
      // Erased first, so that the unset case does not see the word left by the case before it.
      base::eraseEnvironmentValue("LUPRE_TEST_FLAG");
      if (value) {
        base::setEnvironmentValue("LUPRE_TEST_FLAG", *value);
      }
      EXPECT_EQ(base::Enabled("LUPRE_TEST_FLAG", fallback), recognised.value_or(fallback))
          << (value ? "\"" + *value + "\"" : "unset") << " with default " << fallback;
    }
  }
}

TEST(Environment, ErasedValuesAreGone) {
  base::setEnvironmentValue("LUPRE_TEST_SECRET", "geheim");
  EXPECT_EQ(base::environmentValue("LUPRE_TEST_SECRET"), "geheim");
  base::eraseEnvironmentValue("LUPRE_TEST_SECRET");
  // An erased variable reads as nullopt, not as empty text.
  EXPECT_EQ(base::environmentValue("LUPRE_TEST_SECRET"), std::nullopt);
}

// Windows keeps the environment in UTF-16; the service sees UTF-8 both ways.
TEST(Environment, ValuesOutsideAsciiComeBackAsTheSameUtf8) {
  // Mixes a two-byte and a three-byte UTF-8 character; the comparison is byte for byte.
  const std::string path = "C:\\Users\\J\xC3\xBCrgen\\machines \xE2\x82\xAC.json";
  base::setEnvironmentValue("LUPRE_TEST_PATH", path);
  EXPECT_EQ(base::environmentValue("LUPRE_TEST_PATH"), path);
  base::eraseEnvironmentValue("LUPRE_TEST_PATH");
}

}  // namespace
