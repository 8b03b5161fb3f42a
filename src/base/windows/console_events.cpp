#include "base/windows/console_events.hpp"

#include <condition_variable>
#include <mutex>

namespace lupre::base {

namespace {

// The handler runs on a thread that Windows makes for each event, so the queue is shared.
struct Queue {
  std::mutex mutex;
  std::condition_variable filled;
  std::optional<StopEvent> event;
};

Queue& queue() {
  static Queue instance;
  return instance;
}

}  // namespace

void postStopEvent(StopEvent event) {
  Queue& shared = queue();
  {
    const std::lock_guard guard(shared.mutex);
    if (shared.event) {
      return;
    }
    shared.event = event;
  }
  shared.filled.notify_one();
}

std::optional<StopEvent> stopEventOf(DWORD controlEvent) {
  switch (controlEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return StopEvent::interrupt;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return StopEvent::termination;
    default:
      return std::nullopt;
  }
}

BOOL WINAPI handleConsoleEvent(DWORD controlEvent) {
  const std::optional<StopEvent> event = stopEventOf(controlEvent);
  if (!event) {
    return FALSE;
  }
  postStopEvent(*event);
  if (*event == StopEvent::termination) {
    while (true) {
      Sleep(INFINITE);
    }
  }
  return TRUE;
}

StopEvent takeConsoleStopEvent() {
  Queue& shared = queue();
  std::unique_lock guard(shared.mutex);
  shared.filled.wait(guard, [&] { return shared.event.has_value(); });
  // Room for one again, as a signal taken from the kernel leaves room for the next.
  const StopEvent event = *shared.event;
  shared.event.reset();
  return event;
}

}  // namespace lupre::base
