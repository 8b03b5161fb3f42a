#include "service/shutdown.hpp"

#include <pthread.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "registry/machine_file.hpp"

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  const int result = pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  if (result != 0) {
    throw std::system_error(result, std::generic_category(), "pthread_sigmask");
  }
}

int StopSignals::take() const {
  int number = 0;
  sigwait(&signals_, &number);
  return number;
}

void shutdownWatcher(StopSignals stopSignals, const std::string& machineFile) {
  stopSignals.take();
  if (const Status saved = saveMachines(machineFile); !saved.ok()) {
    logLine("error saving machines: " + saved.error().text());
  }
  endProcess(0);
}

void startShutdownWatcher(StopSignals stopSignals, std::string machineFile) {
  std::thread([stopSignals, machineFile = std::move(machineFile)] {
    shutdownWatcher(stopSignals, machineFile);
  }).detach();
}

void endProcess(int status) {
  std::_Exit(status);
}
