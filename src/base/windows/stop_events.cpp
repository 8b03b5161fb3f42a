/*
 * Installs the process's console handler, throwing if Windows refuses it; take() then waits until
 * that handler has queued a stop event.
 */
#include "base/stop_events.hpp"

#include <system_error>

#include "base/windows/console_events.hpp"

namespace lupre::base {

StopEvents::StopEvents() {
  if (SetConsoleCtrlHandler(handleConsoleEvent, TRUE) == 0) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "SetConsoleCtrlHandler");
  }
}

StopEvent StopEvents::take() const {
  return takeConsoleStopEvent();
}

}  // namespace lupre::base
