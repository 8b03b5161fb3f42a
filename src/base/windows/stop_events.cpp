#include "base/stop_events.hpp"

#include <system_error>

#include "base/windows/console_events.hpp"
#include "base/windows/service_status.hpp"

namespace lupre::base {

StopEvents::StopEvents() {
  // A service has no console; its control handler posts to the same queue.
  if (SetConsoleCtrlHandler(handleConsoleEvent, TRUE) == 0 && !runsAsService()) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "SetConsoleCtrlHandler");
  }
}

StopEvent StopEvents::take() const {
  return takeConsoleStopEvent();
}

}  // namespace lupre::base
