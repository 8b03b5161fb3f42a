#include "base/windows/service_status.hpp"

#include <atomic>
#include <mutex>

namespace lupre::base {

namespace {

// Reports come from the service's thread, the control handler's and the stop watcher's.
struct Status {
  std::mutex mutex;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS current{};
};

Status& status() {
  static Status instance;
  return instance;
}

std::atomic<bool> asService{false};

// Sends `next`, counting the checkpoint on for a pending state.
void report(SERVICE_STATUS next) {
  Status& shared = status();
  const std::lock_guard guard(shared.mutex);
  if (shared.handle == nullptr || shared.current.dwCurrentState == SERVICE_STOPPED) {
    return;
  }
  const bool pending =
      next.dwCurrentState == SERVICE_START_PENDING || next.dwCurrentState == SERVICE_STOP_PENDING;
  next.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  next.dwCheckPoint = pending ? shared.current.dwCheckPoint + 1 : 0;
  shared.current = next;
  SetServiceStatus(shared.handle, &shared.current);
}

}  // namespace

void beginServiceStatus(SERVICE_STATUS_HANDLE handle) {
  {
    Status& shared = status();
    const std::lock_guard guard(shared.mutex);
    shared.handle = handle;
  }
  asService.store(true);
  // Hashing the password and loading the machine file take well under a second; Wine on a
  // loaded machine may take several.
  reportServicePending(SERVICE_START_PENDING, 30'000);
}

bool runsAsService() {
  return asService.load();
}

void reportServicePending(DWORD state, DWORD waitHintMilliseconds) {
  SERVICE_STATUS next{};
  next.dwCurrentState = state;
  next.dwWaitHint = waitHintMilliseconds;
  report(next);
}

void reportServiceRunning() {
  SERVICE_STATUS next{};
  next.dwCurrentState = SERVICE_RUNNING;
  next.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  report(next);
}

void reportServiceStopped(EndReason reason) {
  SERVICE_STATUS next{};
  next.dwCurrentState = SERVICE_STOPPED;
  if (reason != EndReason::stopped) {
    next.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    next.dwServiceSpecificExitCode = static_cast<DWORD>(reason);
  }
  report(next);
}

}  // namespace lupre::base
