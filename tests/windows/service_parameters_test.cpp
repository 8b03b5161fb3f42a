// A Windows service's settings come from its Parameters key (Wine's service manager ignores a
// service's Environment value): its text values named as the variables, and only those.
#include "base/windows/service_parameters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/environment.hpp"

using namespace lupre;

namespace {

const std::wstring testKey = L"Software\\lupre-parameters-test";

class ServiceParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, testKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, testKey.c_str());
  }

  void setText(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) {
    ASSERT_EQ(
        RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }

  HKEY key = nullptr;
};

TEST_F(ServiceParameters, TextValuesOfTheServicesVariablesReachTheEnvironment) {
  base::setEnvironmentValue("HTTP_PORT", "1");
  setText(L"LUPRE_PASSWORD", L"correct horse \u00e9");
  setText(L"HTTP_PORT", L"8443");
  setText(L"LUPRE_WAKE_TARGETS", L"");
  // Neither another program's variable nor another type of value.
  setText(L"LUPRE_PRODUCTIVE", L"1", REG_EXPAND_SZ);
  setText(L"PATH", L"C:\\elsewhere");
  const std::optional<std::string> path = base::environmentValue("PATH");

  const base::Status taken = base::takeSettingsFromKey(HKEY_CURRENT_USER, testKey);
  ASSERT_TRUE(taken.ok()) << taken.error().text();
  EXPECT_EQ(base::environmentValue("LUPRE_PASSWORD"), "correct horse \xc3\xa9");
  EXPECT_EQ(base::environmentValue("HTTP_PORT"), "8443");
  // Empty is unset, for the environment as for the settings.
  EXPECT_EQ(base::environmentValue("LUPRE_WAKE_TARGETS").value_or(""), "");
  EXPECT_EQ(base::environmentValue("LUPRE_PRODUCTIVE"), std::nullopt);
  EXPECT_EQ(base::environmentValue("PATH"), path);
}

TEST_F(ServiceParameters, AMissingKeyHoldsNoSettings) {
  const base::Status taken =
      base::takeSettingsFromKey(HKEY_CURRENT_USER, L"Software\\lupre-no-such-key");
  EXPECT_TRUE(taken.ok());
}

}  // namespace
