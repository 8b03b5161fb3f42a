// The Windows installer (packaging/windows/build-package): its tables as msiinfo reads them, and
// under Wine, on a fresh machine in this program's private network, an installation with a
// password that serves, wakes, stops with a save and starts again; one without, which the
// service refuses until the password is set by command; an upgrade that keeps the list, the
// settings and the certificate; and the removal, which keeps the data. The Windows build runs
// it (tests/windows.cmake) with LUPRE_MSI, LUPRE_NEXT_MSI, LUPRE_KEY_DACL and
// LUPRE_WINE_TEMPLATE; without them every test skips.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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

// A newer version, and a rebuild of the same one, replace what is installed; an older one is
// refused.
TEST_F(InstallerTables, ReplaceOlderAndEqualVersionsAndRefuseOlderOnes) {
  const std::string version = rowOf(tableRows(msi, "Property"), "ProductVersion").at(1);
  const std::string upgradeCode = rowOf(tableRows(msi, "Property"), "UpgradeCode").at(1);
  std::vector<std::string> rows = tableRows(msi, "Upgrade");
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> expected{
      upgradeCode + "\t" + version + "\t\t\t2\t\tWIX_DOWNGRADE_DETECTED",
      upgradeCode + "\t\t" + version + "\t\t513\t\tWIX_UPGRADE_DETECTED"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(rowOf(tableRows(msi, "LaunchCondition"), "NOT WIX_DOWNGRADE_DETECTED").size(), 2U);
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

// The service's life on a fresh Windows machine of this program's private network.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (msi.empty() || next.empty() || keyDacl.empty() || templatePrefix.empty()) {
      GTEST_SKIP() << "LUPRE_MSI, LUPRE_NEXT_MSI, LUPRE_KEY_DACL or LUPRE_WINE_TEMPLATE unset "
                      "(the Windows build runs this test)";
    }
    machine = std::make_unique<WindowsMachine>(templatePrefix);
  }

  // msiexec with its arguments, quiet; its exit status.
  int msiexec(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "msiexec");
    arguments.emplace_back("/qn");
    const Finished done = machine->run(arguments, std::chrono::seconds(180));
    EXPECT_EQ(done.status, 0) << done.output;
    return done.status;
  }

  ServiceStatus waitUntilRunning() {
    ServiceStatus status = machine->waitForServiceState("lupre", "RUNNING");
    EXPECT_EQ(status.state, "RUNNING") << log();
    return status;
  }

  void stopService() {
    ASSERT_EQ(machine->run({"sc", "stop", "lupre"}).status, 0);
    ASSERT_EQ(machine->waitForServiceState("lupre", "STOPPED").state, "STOPPED") << log();
    ASSERT_TRUE(machine->waitForNoProcess("lupre.exe"));
  }

  fs::path data(const std::string& name) const {
    return machine->linuxPath(dataFolder + "\\" + name);
  }
  std::string log() const {
    std::error_code missing;
    return fs::exists(data("lupre.log"), missing) ? readFile(data("lupre.log")) : "(no log)";
  }

  // A login as a browser does it; the session cookie, empty when refused.
  static std::string logIn(const std::string& user, const std::string& password) {
    FetchOptions form;
    form.method = "POST";
    form.headers = {"Content-Type: application/x-www-form-urlencoded"};
    form.body = "username=" + formEncoded(user) + "&password=" + formEncoded(password);
    const Reply reply = fetch(url("/login"), form);
    if (reply.status != 303 || !reply.header("Set-Cookie").starts_with("session=")) {
      return {};
    }
    const std::string cookie = reply.header("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }
  static std::string url(const std::string& path) { return "https://127.0.0.1:8080" + path; }
  static Reply fetchWith(const std::string& cookie, const std::string& path) {
    FetchOptions options;
    options.headers = {"Cookie: " + cookie};
    return fetch(url(path), options);
  }

  // The certificate that the service presents, as PEM.
  static std::string servedCertificate() {
    const std::string exchange = linuxOutput(
        {"openssl", "s_client", "-connect", "127.0.0.1:8080", "-servername", "localhost"}, "\n");
    return linuxOutput({"openssl", "x509"}, exchange);
  }

  // The access list of the settings key, in SDDL.
  std::string parametersAccess() {
    const Finished shown = machine->run({keyDacl, parametersKey});
    EXPECT_EQ(shown.status, 0) << shown.output;
    return shown.output.substr(0, shown.output.find_first_of("\r\n"));
  }

  std::string registryValue(const std::string& name) {
    const Finished query =
        machine->run({"reg", "query", std::string("HKLM\\") + parametersKey, "/v", name});
    std::smatch match;
    const std::regex value(name + R"(\s+REG_SZ\s+([^\r\n]*))");
    return std::regex_search(query.output, match, value) ? std::string(match[1]) : std::string();
  }

  const std::string msi = variable("LUPRE_MSI");
  const std::string next = variable("LUPRE_NEXT_MSI");
  const std::string keyDacl = variable("LUPRE_KEY_DACL");
  const std::string templatePrefix = variable("LUPRE_WINE_TEMPLATE");
  std::unique_ptr<WindowsMachine> machine;
};

std::string magicPacket(std::string_view macBytes) {
  std::string packet(6, '\xff');
  for (int i = 0; i < 16; ++i) {
    packet.append(macBytes);
  }
  return packet;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST_F(Installer, InstallsServesKeepsItsListUpgradesAndLeavesTheDataAtRemoval) {
  // Installed in one command, with settings that the service then shows it uses.
  ASSERT_EQ(msiexec({"/i", msi, "LUPRE_PASSWORD=correct horse", "LUPRE_USERNAME=admin",
                     "LUPRE_WAKE_TARGETS=255.255.255.255:4009"}),
            0);
  waitUntilRunning();
  EXPECT_EQ(registryValue("LUPRE_PRODUCTIVE"), "true");
  EXPECT_EQ(registryValue("LUPRE_USERNAME"), "admin");

  // The password: in a key that only SYSTEM and Administrators may open. (Wine keeps no
  // "protected" flag, the P of "D:P(...)", which lupre sets too.)
  const std::string access = parametersAccess();
  EXPECT_TRUE(std::regex_match(access, std::regex(R"(D:P?(AI)?(\(A;[A-Z]*;KA;;;(SY|BA)\))+)")))
      << access << ": SYSTEM and Administrators, no one else";
  EXPECT_NE(access.find(";;;SY)"), std::string::npos) << access;
  EXPECT_NE(access.find(";;;BA)"), std::string::npos) << access;

  // HTTPS with the certificate made for this machine, in the data folder.
  const std::string certificate = readFile(data("server-cert.pem"));
  EXPECT_EQ(servedCertificate(), linuxOutput({"openssl", "x509"}, certificate));
  const std::string names =
      linuxOutput({"openssl", "x509", "-noout", "-ext", "subjectAltName"}, certificate);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string shortHost = std::string(host).substr(0, std::string(host).find('.'));
  EXPECT_NE(lowered(names).find("dns:" + lowered(shortHost)), std::string::npos) << names;
  EXPECT_NE(names.find("DNS:localhost"), std::string::npos) << names;
  const std::string key = readFile(data("server-key.pem"));

  // The page with its static files from the program folder; a login as the user given; an
  // add; a wake to the target given, which arrives here.
  EXPECT_EQ(fetch(url("/static/css/bootstrap.min.css")).body,
            readFile(machine->linuxPath(programFolder + R"(\static\css\bootstrap.min.css)")));
  EXPECT_TRUE(logIn("root", "correct horse").empty()) << "the user name given replaces root";
  std::string session = logIn("admin", "correct horse");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(fetchWith(session, "/add?name=PC+1&mac=00-11-22-33-44-01").status, 303);
  DatagramCapture capture(4009);
  EXPECT_EQ(fetchWith(session, "/wake/PC%201").status, 200);
  EXPECT_EQ(capture.next(), magicPacket(std::string_view("\x00\x11\x22\x33\x44\x01", 6)));

  // The stop saves the list in the data folder, the start reads it back; the log has both.
  stopService();
  const std::string list = "{\"PC 1\":\"00-11-22-33-44-01\"}\n";
  EXPECT_EQ(readFile(data("machines.json")), list);
  const std::string stopped = log();
  const std::size_t started = stopped.find(startLine);
  EXPECT_NE(started, std::string::npos) << stopped;
  EXPECT_NE(stopped.find("service stop requested", started), std::string::npos) << stopped;
  ASSERT_EQ(machine->run({"sc", "start", "lupre"}).status, 0);
  waitUntilRunning();
  session = logIn("admin", "correct horse");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(fetchWith(session, "/list").body, list);

  // The next version over it, with nothing given: list, settings, certificate and key stay.
  ASSERT_EQ(msiexec({"/i", next}), 0);
  waitUntilRunning();
  session = logIn("admin", "correct horse");
  ASSERT_FALSE(session.empty()) << "the settings stay: " << log();
  EXPECT_EQ(fetchWith(session, "/list").body, list);
  EXPECT_EQ(readFile(data("server-cert.pem")), certificate);
  EXPECT_EQ(readFile(data("server-key.pem")), key);
  EXPECT_EQ(servedCertificate(), linuxOutput({"openssl", "x509"}, certificate));
  const Finished products = machine->run(
      {"reg", "query", R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall)", "/s"});
  const std::regex product(R"(DisplayName\s+REG_SZ\s+lupre\s*$)", std::regex::multiline);
  EXPECT_EQ(
      std::distance(std::sregex_iterator(products.output.begin(), products.output.end(), product),
                    std::sregex_iterator()),
      1)
      << "one product: " << products.output;
  const std::string nextVersion = std::regex_replace(fs::path(next).filename().string(),
                                                     std::regex(R"(^lupre-(.*)-x64\.msi$)"), "$1");
  EXPECT_TRUE(std::regex_search(
      products.output,
      std::regex(R"(DisplayVersion\s+REG_SZ\s+)" + nextVersion + R"(\s*$)", std::regex::multiline)))
      << "the newer: " << products.output;

  // Removed: service and program go, the data stays.
  stopService();
  ASSERT_EQ(msiexec({"/x", next}), 0);
  EXPECT_EQ(machine->serviceStatus("lupre").state, "");
  EXPECT_NE(machine->run({"reg", "query", std::string("HKLM\\") + parametersKey}).status, 0)
      << "the settings go with the service";
  EXPECT_FALSE(fs::exists(machine->linuxPath(programFolder)));
  EXPECT_EQ(readFile(data("machines.json")), list);
  EXPECT_EQ(readFile(data("server-cert.pem")), certificate);
  EXPECT_EQ(readFile(data("server-key.pem")), key);
  EXPECT_NE(log().find(startLine), std::string::npos);
}

TEST_F(Installer, WithoutAPasswordTheServiceRefusesToStartUntilOneIsSet) {
  ASSERT_EQ(msiexec({"/i", msi}), 0) << "installed, though it cannot start yet";
  // The reason is logged before the service reports STOPPED with its code.
  const std::string reason = "LUPRE_PASSWORD is unset or empty";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log().find(reason) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log().find(reason), std::string::npos) << log();
  const ServiceStatus refused = machine->waitForServiceState("lupre", "STOPPED");
  EXPECT_EQ(refused.state, "STOPPED");
  EXPECT_EQ(refused.win32ExitCode, 1066U) << "ERROR_SERVICE_SPECIFIC_ERROR";
  EXPECT_EQ(refused.serviceExitCode, 1U) << "a setting refused the start";
  ASSERT_TRUE(machine->waitForNoProcess("lupre.exe"));

  // The password is set by command, as the README says, and the service then starts.
  ASSERT_EQ(machine
                ->run({"reg", "add", std::string("HKLM\\") + parametersKey, "/v", "LUPRE_PASSWORD",
                       "/t", "REG_SZ", "/d", "new horse", "/f"})
                .status,
            0);
  ASSERT_EQ(machine->run({"sc", "start", "lupre"}).status, 0);
  waitUntilRunning();
  EXPECT_FALSE(logIn("root", "new horse").empty()) << log();
  stopService();
}

}  // namespace
