// The Windows installer (scripts/build-windows-package): its tables as msiinfo reads them, and
// under Wine, on a fresh machine in this program's private network, an installation with a
// password that serves, wakes, stops with a save and starts again; one without, which the
// service refuses until the password is set by command; an upgrade that keeps the list, the
// settings and the certificate; and the removal, which keeps the data. The Windows build runs
// it (tests/windows.cmake) with LUPRE_MSI, LUPRE_NEXT_MSI, LUPRE_KEY_SECURITY and
// LUPRE_WINE_TEMPLATE; without them every test skips.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_machine.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const bool privateNetwork = usePrivateNetwork();

const char* const parametersKey = R"(SYSTEM\CurrentControlSet\Services\lupre\Parameters)";
const std::string dataFolder = R"(C:\ProgramData\lupre)";
const std::string programFolder = R"(C:\Program Files\lupre)";
// The start line of the service as installed: productive, its list in the data folder.
const std::string startLine =
    R"(WoL server listening on :8080 (DB: C:\ProgramData\lupre\machines.json))";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

// A Linux program to its end: its standard output.
std::string linuxOutput(const std::vector<std::string>& command, const std::string& input = {}) {
  TempDir directory;
  std::vector<std::string> words = command;
  if (!input.empty()) {
    writeFile(directory / "input", input);
    words = {"sh", "-c", "exec \"$0\" \"$@\" < input"};
    words.insert(words.end(), command.begin(), command.end());
  }
  Process program(words, {{"PATH", variable("PATH")}}, directory.path());
  const std::optional<int> status = program.wait(std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << command.front() << ": " << program.errors();
  return program.output();
}

// The rows of one table of the installer, as msiinfo exports them (tab-separated, after three
// header lines), each row one line.
std::vector<std::string> tableRows(const std::string& msi, const std::string& table) {
  std::vector<std::string> rows;
  std::istringstream lines(linuxOutput({"msiinfo", "export", msi, table}));
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++number > 3) {
      rows.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    }
  }
  return rows;
}

// The row whose first column is `key`; empty when there is none.
std::vector<std::string> rowOf(const std::vector<std::string>& rows, const std::string& key) {
  for (const std::string& row : rows) {
    std::vector<std::string> columns;
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, '\t');) {
      columns.push_back(field);
    }
    if (row.ends_with('\t')) {
      columns.emplace_back();
    }
    if (!columns.empty() && columns.front() == key) {
      return columns;
    }
  }
  return {};
}

class InstallerTables : public ::testing::Test {
 protected:
  void SetUp() override {
    if (msi.empty()) {
      GTEST_SKIP() << "LUPRE_MSI names no installer (the Windows build runs this test)";
    }
  }
  const std::string msi = variable("LUPRE_MSI");
};

// The service as registered: its own process, started at boot, as LocalSystem; started at the
// installation, stopped for an upgrade or a removal, removed with the product.
TEST_F(InstallerTables, RegisterAServiceThatStartsAtBootAndGoesWithTheProduct) {
  const auto service = rowOf(tableRows(msi, "ServiceInstall"), "Service");
  ASSERT_GE(service.size(), 9U);
  EXPECT_EQ(service[1], "lupre");
  EXPECT_EQ(service[3], "16") << "SERVICE_WIN32_OWN_PROCESS";
  EXPECT_EQ(service[4], "2") << "SERVICE_AUTO_START";
  EXPECT_EQ(service[8], "LocalSystem");
  const auto control = rowOf(tableRows(msi, "ServiceControl"), "ServiceControl");
  ASSERT_GE(control.size(), 5U);
  EXPECT_EQ(control[2], "163")
      << "start at install, stop at install and removal, delete at removal";
  EXPECT_EQ(control[4], "0") << "a refused start must not fail the installation";
}

// Each setting of the msiexec line goes to the service's key only when given; the password's
// command line stays out of the log; the firewall rule stays through an upgrade.
TEST_F(InstallerTables, WriteEachGivenSettingAndKeepSecretsOutOfLogs) {
  const auto actions = tableRows(msi, "CustomAction");
  const auto sequence = tableRows(msi, "InstallExecuteSequence");
  for (const char* setting :
       {"LUPRE_PASSWORD", "LUPRE_USERNAME", "HTTP_PORT", "HTTP_TLS", "LUPRE_WAKE_TARGETS",
        "HTTP_TLS_CERTIFICATE", "HTTP_TLS_PRIVATEKEY", "LUPRE_FORCEINSECURECOOKIE"}) {
    const auto action = rowOf(actions, std::string("Set_") + setting);
    ASSERT_GE(action.size(), 4U) << setting;
    EXPECT_EQ(action[2], "REG_EXE");
    EXPECT_NE(action[3].find(std::string("/v ") + setting + " /t REG_SZ /d \"[" + setting + "]\""),
              std::string::npos)
        << action[3];
    const auto step = rowOf(sequence, std::string("Set_") + setting);
    ASSERT_GE(step.size(), 3U) << setting;
    EXPECT_EQ(step[1], std::string(setting) + " AND NOT REMOVE=\"ALL\"");
    // Deferred (1024), as LocalSystem (2048), before the service starts (5900).
    const int type = std::stoi(action[1]);
    EXPECT_EQ(type & 3072, 3072) << setting;
    EXPECT_EQ((type & 8192) != 0, std::string(setting) == "LUPRE_PASSWORD")
        << setting << ": only the password's command line is hidden";
    EXPECT_LT(std::stoi(step[2]), 5900);
    EXPECT_GT(std::stoi(step[2]), 5000) << "after the package's values, which lock the key";
  }
  const auto properties = tableRows(msi, "Property");
  EXPECT_EQ(rowOf(properties, "MsiHiddenProperties"),
            (std::vector<std::string>{"MsiHiddenProperties", "LUPRE_PASSWORD"}));
  EXPECT_NE(rowOf(properties, "SecureCustomProperties").at(1).find(";LUPRE_PASSWORD;"),
            std::string::npos);
  EXPECT_EQ(rowOf(sequence, "FirewallRemove").at(1), "REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE");
  EXPECT_NE(rowOf(actions, "FirewallAllow")
                .at(3)
                .find("profile=private program=\"[INSTALLDIR]lupre.exe\""),
            std::string::npos);
  EXPECT_NE(
      rowOf(actions, "RestartOnFailure").at(3).find("failure lupre reset= 86400 actions= restart/"),
      std::string::npos);
  // The older version goes once the new one is in, so that the service and its key stay.
  EXPECT_GT(std::stoi(rowOf(sequence, "RemoveExistingProducts").at(2)),
            std::stoi(rowOf(sequence, "StartServices").at(2)));
}

// The key and the data folder are for SYSTEM and Administrators only from their making on:
// protected (no inherited access), no one else named.
TEST_F(InstallerTables, LockTheSettingsKeyAndTheDataFolderToSystemAndAdministrators) {
  const auto locks = tableRows(msi, "MsiLockPermissionsEx");
  const std::map<std::string, std::pair<std::string, std::string>> expected{
      {"LockParameters", {"Registry", "D:PAI(A;CI;KA;;;SY)(A;CI;KA;;;BA)"}},
      {"LockData", {"CreateFolder", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}}};
  for (const auto& [name, lock] : expected) {
    const auto row = rowOf(locks, name);
    ASSERT_GE(row.size(), 4U) << name;
    EXPECT_EQ(row[2], lock.first);
    EXPECT_EQ(row[3], lock.second);
  }
  EXPECT_EQ(rowOf(locks, "LockParameters")[1], "Productive");
  EXPECT_FALSE(rowOf(tableRows(msi, "Registry"), "Productive").empty());
}

}  // namespace
