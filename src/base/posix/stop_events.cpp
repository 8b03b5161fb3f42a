#include "base/stop_events.hpp"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace lupre::base {

namespace {

// The kernel keeps at most one pending signal of each number: that is the queue.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

StopEvents::StopEvents() {
  const sigset_t signals = stopSignals();
  const int result = pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (result != 0) {
    throw std::system_error(result, std::generic_category(), "pthread_sigmask");
  }
}

StopEvent StopEvents::take() const {
  const sigset_t signals = stopSignals();
  int number = 0;
  sigwait(&signals, &number);
  return number == SIGINT ? StopEvent::interrupt : StopEvent::termination;
}

}  // namespace lupre::base
