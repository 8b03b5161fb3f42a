#include "base/stop_events.hpp"

#include <system_error>

#include "base/windows/console_events.hpp"
#include "base/windows/service_status.hpp"

namespace lupre::base {

StopEvents::StopEvents() {
  // A service's stops come from its control handler, which posts to the same queue. Its
  // console handler would get CTRL_LOGOFF_EVENT whenever any user logs off, which must not
  // stop it; the system's default handler ignores that event in a service.
  if (runsAsService()) {
    return;
  }
  if (SetConsoleCtrlHandler(handleConsoleEvent, TRUE) == 0) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "SetConsoleCtrlHandler");
  }
}

StopEvent StopEvents::take() const {
  return takeConsoleStopEvent();
}

}  // namespace lupre::base
