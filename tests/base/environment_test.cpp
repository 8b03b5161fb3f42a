#include "base/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

TEST(Environment, EnabledKnowsSixWordsInAnyCaseAndOtherwiseTakesTheDefault) {
  const std::pair<std::optional<std::string>, std::optional<bool>> cases[] = {
      {"1", true},      {"t", true},         {"T", true},      {"true", true},   {"TRUE", true},
      {"True", true},   {"tRuE", true},      {"0", false},     {"f", false},     {"F", false},
      {"false", false}, {"FALSE", false},    {"False", false}, {"fAlSe", false}, {std::nullopt, {}},
      {"", {}},         {" true", {}},       {"true ", {}},    {"yes", {}},      {"no", {}},
      {"on", {}},       {"off", {}},         {"2", {}},        {"tr", {}},       {"truee", {}},
      {"00", {}},       {"\xC5\xA2rue", {}},
  };
  for (const auto& [value, recognised] : cases) {
    for (const bool fallback : {false, true}) {
      ::unsetenv("LUPRE_TEST_FLAG");
      if (value) {
        ::setenv("LUPRE_TEST_FLAG", value->c_str(), 1);
      }
      EXPECT_EQ(Enabled("LUPRE_TEST_FLAG", fallback), recognised.value_or(fallback))
          << (value ? "\"" + *value + "\"" : "unset") << " with default " << fallback;
    }
  }
}

TEST(Environment, ErasedValuesAreGone) {
  ::setenv("LUPRE_TEST_SECRET", "geheim", 1);
  EXPECT_EQ(environmentValue("LUPRE_TEST_SECRET"), "geheim");
  eraseEnvironmentValue("LUPRE_TEST_SECRET");
  EXPECT_EQ(environmentValue("LUPRE_TEST_SECRET"), std::nullopt);
}

}  // namespace
