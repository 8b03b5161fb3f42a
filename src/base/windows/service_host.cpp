#include "base/service_host.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdlib>
#include <cwchar>
#include <optional>

#include "base/log.hpp"
#include "base/windows/console_events.hpp"
#include "base/windows/service_setup.hpp"
#include "base/windows/service_status.hpp"

namespace lupre::base {

namespace {

wchar_t serviceName[] = L"lupre";

// The service's start-up, run on the service's own thread; set before the dispatcher starts.
void (*serviceBody)() = nullptr;

DWORD WINAPI handleServiceControl(DWORD control, DWORD /*type*/, void* /*data*/,
                                  void* /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // The stop of a console's termination event: the watcher saves, then the process ends.
      // A service has no console that shows why it ended; its log says.
      logLine(control == SERVICE_CONTROL_STOP ? "service stop requested"
                                              : "system shutdown: service stop");
      reportServicePending(SERVICE_STOP_PENDING, 30'000);
      postStopEvent(StopEvent::termination);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD /*count*/, LPWSTR* /*arguments*/) {
  const SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(serviceName, handleServiceControl, nullptr);
  if (handle == nullptr) {
    std::_Exit(1);
  }
  beginServiceStatus(handle);
  prepareServiceMode();
  serviceBody();
}

// The parent of the process `id` and its image name, from a snapshot of all processes.
std::optional<DWORD> parentOf(HANDLE snapshot, DWORD id, std::wstring* parentName) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<DWORD> parent;
  for (BOOL more = Process32FirstW(snapshot, &entry); more != 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == id) {
      parent = entry.th32ParentProcessID;
    }
  }
  if (!parent) {
    return std::nullopt;
  }
  for (BOOL more = Process32FirstW(snapshot, &entry); more != 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == *parent) {
      *parentName = entry.szExeFile;
    }
  }
  return parent;
}

// Whether the service control manager (services.exe) started this process. Only then is the
// dispatcher asked: a console program would otherwise talk to the manager at every start,
// and under Wine wait for a control pipe that a running service holds.
bool startedByServiceManager() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::wstring parentName;
  const std::optional<DWORD> parent = parentOf(snapshot, GetCurrentProcessId(), &parentName);
  CloseHandle(snapshot);
  return parent && _wcsicmp(parentName.c_str(), L"services.exe") == 0;
}

}  // namespace

void runAsServiceOrProgram(void (*body)()) {
  if (startedByServiceManager()) {
    serviceBody = body;
    SERVICE_TABLE_ENTRYW services[] = {{serviceName, serviceMain}, {nullptr, nullptr}};
    // It returns once the service has stopped, which the service's own end forestalls; it
    // fails when the manager did not start this process as a service after all.
    if (StartServiceCtrlDispatcherW(services) != 0) {
      std::_Exit(0);
    }
  }
  body();
  std::abort();  // body never returns
}

std::optional<std::string> hostStaticFolder() {
  if (!runsAsService()) {
    return std::nullopt;
  }
  return programStaticFolder();
}

}  // namespace lupre::base
