#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/wine_server.hpp"

namespace testing_support {

// What `sc query lupre` shows.
struct ServiceState {
  std::string state;              // "RUNNING", "STOPPED", "START_PENDING", ...
  unsigned long win32ExitCode;    // 1066 (ERROR_SERVICE_SPECIFIC_ERROR) for a refused start
  unsigned long serviceExitCode;  // the service's own code then
};

// lupre.exe (LUPRE_BINARY) registered as the Windows service "lupre" with `sc create`, in a
// Wine prefix of this test's own whose wineserver runs in this program's network namespace
// (checked before each start): C:\Program Files\lupre\lupre.exe and its static folder,
// settings in the service's Parameters key, data in C:\ProgramData\lupre. Wine's `sc start`
// and `sc stop` do not wait: the test waits for the state it expects with waitFor. The end
// of the prefix's wineserver ends the service with it.
class WindowsService {
 public:
  // Copies the template prefix of LUPRE_WINE_TEMPLATE and registers the service.
  WindowsService();

  // A text value of the Parameters key, written with `reg add`; removed with `reg delete`.
  void setParameter(const std::string& name, const std::string& value);
  void removeParameter(const std::string& name);

  void start();
  void stop();
  ServiceState query();
  // Polls `sc query` until the state is `state`, at most `timeout`; what it showed last.
  ServiceState waitFor(const std::string& state,
                       std::chrono::seconds timeout = std::chrono::seconds(60));

  // The Linux paths of the program's folder and of the data folder.
  std::filesystem::path programFolder() const;
  std::filesystem::path dataFolder() const;

  // The DACL of the Parameters key in the security descriptor language (tests/windows/key_dacl).
  std::string parametersDacl();

  // Runs a Wine program of the prefix and gives its standard output; throws on a failure.
  std::string wine(const std::vector<std::string>& arguments, bool mayFail = false);

 private:
  WineServer server_;
};

// Whether the service tests can run: LUPRE_WINE_TEMPLATE names a template prefix.
bool windowsServiceTestsEnabled();

}  // namespace testing_support
