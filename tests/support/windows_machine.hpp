#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/wine_server.hpp"

namespace testing_support {

// What "sc query" tells of a service.
struct ServiceStatus {
  // "RUNNING", "STOPPED", "START_PENDING", ...; empty: no such service.
  std::string state;
  // 1066 (ERROR_SERVICE_SPECIFIC_ERROR) for a service's own code, such as a refused start's.
  unsigned long win32ExitCode = 0;
  unsigned long serviceExitCode = 0;  // that code
};

// The finished run of a Windows program.
struct Finished {
  int status = -1;
  std::string output;  // standard output and standard error
};

// A Windows machine for the tests of the service and of its installer: a fresh Wine prefix,
// copied from the template of LUPRE_WINE_TEMPLATE, whose wineserver runs in this program's
// network namespace (checked before each program starts) and ends with it, and with it every
// program of the prefix. The service manager of the prefix lives as long as its persistent
// server.
class WindowsMachine {
 public:
  explicit WindowsMachine(const std::filesystem::path& templatePrefix);

  // Runs a Windows program ("msiexec", "sc", "reg", or a Linux path to a .exe) to its end.
  Finished run(const std::vector<std::string>& command,
               std::chrono::milliseconds timeout = std::chrono::seconds(120));

  // C:\ as a Linux path.
  std::filesystem::path driveC() const { return server_.prefix() / "drive_c"; }
  // The Linux path of a Windows one, "C:\ProgramData\lupre" say.
  std::filesystem::path linuxPath(const std::string& windowsPath) const;

  ServiceStatus serviceStatus(const std::string& name);
  // Polls "sc query" (it does not wait, and "sc start" succeeds even for a refused start)
  // until the service is in `state`; the last status seen, in `state` or not.
  ServiceStatus waitForServiceState(const std::string& name, const std::string& state,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until no process of this prefix runs `program` (a file name, "lupre.exe"): a stopped
  // service's process ends after it said STOPPED, and Wine's installer leaves a file behind
  // that a process still holds. False when one still runs after `timeout`.
  bool waitForNoProcess(const std::string& program,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  WineServer server_;
  TempDir work_;
};

}  // namespace testing_support
