#pragma once

#include <windows.h>

#include <optional>

#include "base/stop_events.hpp"

namespace lupre::base {

// The stop event of a console control event: Ctrl+C and Ctrl+Break interrupt; closing the
// console, logoff and shutdown terminate; nullopt for any other.
std::optional<StopEvent> stopEventOf(DWORD controlEvent);

// The console handler that StopEvents installs. It queues the event (capacity one, a repeat is
// dropped) and answers TRUE for an interrupt. For a termination it never returns: Windows ends
// the process when the handler returns, so the process lives on until the watcher has saved
// and ends it. Any other event is not handled (FALSE).
BOOL WINAPI handleConsoleEvent(DWORD controlEvent);

// Queues a stop event, unless one waits already: the console handler's way, and the service
// control handler's for a stop or a shutdown.
void postStopEvent(StopEvent event);

// Takes the queued event, waiting for one; the queue has room for the next then.
StopEvent takeConsoleStopEvent();

}  // namespace lupre::base
