#pragma once

#include <windows.h>

#include "base/supervisor.hpp"

namespace lupre::base {

// What this process tells the service control manager while it runs as a service. Without a
// status handle (a console program), every report does nothing.

// The handle that RegisterServiceCtrlHandlerExW gave; reports SERVICE_START_PENDING. From now on
// the process runs as a service.
void beginServiceStatus(SERVICE_STATUS_HANDLE handle);

// Whether beginServiceStatus was called.
bool runsAsService();

// A pending state (start or stop) with the time the manager should wait for the next report;
// each report counts the checkpoint on.
void reportServicePending(DWORD state, DWORD waitHintMilliseconds);

// SERVICE_RUNNING: the port listens; the stop and shutdown controls are taken from now on.
void reportServiceRunning();

// SERVICE_STOPPED, with no error for the orderly stop, else ERROR_SERVICE_SPECIFIC_ERROR and
// the reason's number as the service's own exit code.
void reportServiceStopped(EndReason reason);

}  // namespace lupre::base
