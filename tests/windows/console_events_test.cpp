// The console handler's mapping, called directly: Wine turns SIGINT into Ctrl+C, but raises
// none of the other console events. The interrupt is tested end to end against lupre.exe.

#include "base/windows/console_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

using namespace lupre;

namespace {

TEST(ConsoleEvents, MapsInterruptsAndTerminationsAndNothingElse) {
  const std::pair<DWORD, std::optional<base::StopEvent>> cases[] = {
      {CTRL_C_EVENT, base::StopEvent::interrupt},
      {CTRL_BREAK_EVENT, base::StopEvent::interrupt},
      {CTRL_CLOSE_EVENT, base::StopEvent::termination},
      {CTRL_LOGOFF_EVENT, base::StopEvent::termination},
      {CTRL_SHUTDOWN_EVENT, base::StopEvent::termination},
      {3, std::nullopt},
      {4, std::nullopt},
      {7, std::nullopt},
  };
  for (const auto& [event, stop] : cases) {
    EXPECT_EQ(base::stopEventOf(event), stop) << event;
  }
}

TEST(ConsoleEvents, AnInterruptIsQueuedOnceAndTheHandlerReturns) {
  EXPECT_EQ(base::handleConsoleEvent(CTRL_BREAK_EVENT), TRUE);
  // A repeat before the take is dropped: the queue holds one.
  EXPECT_EQ(base::handleConsoleEvent(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(base::takeConsoleStopEvent(), base::StopEvent::interrupt);
  EXPECT_EQ(base::handleConsoleEvent(7), FALSE);
  // Room again after the take; the unhandled event queued nothing.
  EXPECT_EQ(base::handleConsoleEvent(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(base::takeConsoleStopEvent(), base::StopEvent::interrupt);
}

TEST(ConsoleEvents, ATerminationIsQueuedAndTheHandlerDoesNotReturn) {
  std::atomic<bool> returned = false;
  // Windows would end the process as soon as the handler returns; it must wait for the
  // watcher instead, which ends the process itself. The thread stays blocked until the end.
  std::thread([&returned] {
    base::handleConsoleEvent(CTRL_CLOSE_EVENT);
    returned = true;
  }).detach();
  EXPECT_EQ(base::takeConsoleStopEvent(), base::StopEvent::termination);
  // The handler thread is still inside the call: an interrupt queued now comes out next,
  // and still the handler has not come back.
  EXPECT_EQ(base::handleConsoleEvent(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(base::takeConsoleStopEvent(), base::StopEvent::interrupt);
  EXPECT_FALSE(returned);
}

}  // namespace
