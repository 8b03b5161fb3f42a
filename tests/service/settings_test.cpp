/*
 * Checks how environment variables turn into the service's settings, and how the switch for
 * insecure cookies is read. Both tests are tables: a row gives the environment, the code under
 * test reads it, and the result is compared with the row's expectation. The environment belongs to
 * the whole process, so the fixture clears the listed variables before and after each test. The
 * settings table also clears them before each row, so that no row depends on the one before it.
 */
#include "service/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "base/environment.hpp"

using namespace lupre;

namespace {

// A variable that a test sets must be listed here, or its value leaks into later rows and tests.
// Listing also shields the tests from values set in the shell that runs them.
const char* const variables[] = {"LUPRE_USERNAME",
                                 "LUPRE_PASSWORD",
                                 "LUPRE_PRODUCTIVE",
                                 "LUPRE_DB",
                                 "HTTP_PORT",
                                 "HTTP_TLS",
                                 "HTTP_TLS_CERTIFICATE",
                                 "HTTP_TLS_PRIVATEKEY",
                                 "LUPRE_TEST_FLAG",
                                 "LUPRE_FORCEINSECURECOOKIE"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { clearEnvironment(); }
  void TearDown() override { clearEnvironment(); }

  static void clearEnvironment() {
    for (const char* name : variables) {
      base::eraseEnvironmentValue(name);
    }
  }

  static void setEnvironment(const std::map<std::string, std::string>& values) {
    // Clearing first makes the map the full set of listed variables: what a row leaves out is
    // unset, not left over.
    clearEnvironment();
    for (const auto& [name, value] : values) {
      base::setEnvironmentValue(name.c_str(), value);
    }
  }
};

using Fields = std::tuple<std::string, std::string, bool, std::string, std::string, bool,
                          std::string, std::string, std::string>;

// A tuple brings comparison and printing to the test. The order must match Fields and the rows
// below: most members are strings, so two swapped ones would still compile.
Fields fieldsOf(const service::Settings& s) {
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
  // A variable set to empty text counts as unset. Boolean words ignore case, and an unknown word
  // leaves the default: "yes" keeps productive mode off, while "off" and " false" keep TLS on.
  // Productive mode moves two paths at once, the machine file to /data/machines.json unless
  // LUPRE_DB names another, and the static files to /data/static.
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
    // The printed map tells which row failed, as the rows have no names.
    EXPECT_EQ(fieldsOf(service::readSettings()), expected) << testing::PrintToString(environment);
  }
}

// The cookie switch is a boolean word like the others, and each read sees the value as it is
// then, not as it was at start.
TEST_F(SettingsTest, TheInsecureCookieSwitchIsReadAnewEachTime) {
  // nullopt stands for an unset variable, which is a different state from one set to empty text;
  // both read as false. Blanks are not trimmed, so " true" is false as well.
  const std::pair<std::optional<const char*>, bool> cases[] = {
      {std::nullopt, false}, {"", false},    {"0", false},   {"false", false}, {"yes", false},
      {" true", false},      {"true", true}, {"TRUE", true}, {"1", true},      {"t", true},
  };
  for (const auto& [value, forced] : cases) {
    if (value) {
      base::setEnvironmentValue("LUPRE_FORCEINSECURECOOKIE", *value);
    } else {
      // Needed although SetUp() has cleared the variable: a row without a value must also work
      // after one that set it.
      base::eraseEnvironmentValue("LUPRE_FORCEINSECURECOOKIE");
    }
    EXPECT_EQ(service::readForceInsecureCookie(), forced) << value.value_or("(unset)");
  }
}

}  // namespace
