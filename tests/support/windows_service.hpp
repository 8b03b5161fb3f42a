#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/windows_machine.hpp"

namespace testing_support {

// lupre.exe (LUPRE_BINARY) registered as the Windows service "lupre" with `sc create`, on a
// WindowsMachine of this test's own (a Wine prefix whose wineserver runs in this program's
// network namespace): C:\Program Files\lupre\lupre.exe and its static folder,
// settings in the service's Parameters key, data in C:\ProgramData\lupre. Wine's `sc start`
// and `sc stop` do not wait: the test waits for the state it expects with waitFor. The end
// of the prefix's wineserver ends the service with it.
class WindowsService {
 public:
  // Copies the template prefix of LUPRE_WINE_TEMPLATE and registers the service.
  WindowsService();

  // A text value of the Parameters key, written with `reg add`.
  void setParameter(const std::string& name, const std::string& value);

  void start();
  void stop();
  // Polls `sc query` until the state is `state`, at most `timeout`; what it showed last.
  ServiceStatus waitFor(const std::string& state,
                        std::chrono::seconds timeout = std::chrono::seconds(60));

  // The Linux paths of the program's folder and of the data folder.
  std::filesystem::path programFolder() const;
  std::filesystem::path dataFolder() const;

  // The DACL of the Parameters key in the security descriptor language (tests/windows/key_dacl).
  std::string parametersDacl();

 private:
  // Runs a Windows program of the prefix and gives its output; throws on a failure.
  std::string run(const std::vector<std::string>& command, bool mayFail = false);

  WindowsMachine machine_;
};

// Whether the service tests can run: LUPRE_WINE_TEMPLATE names a template prefix.
bool windowsServiceTestsEnabled();

}  // namespace testing_support
