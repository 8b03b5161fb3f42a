#include "service/shutdown.hpp"

#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "registry/machine_file.hpp"

void shutdownWatcher(StopEvents stopEvents, const std::string& machineFile) {
  stopEvents.take();
  if (const Status saved = saveMachines(machineFile); !saved.ok()) {
    logLine("error saving machines: " + saved.error().text());
  }
  endProcess(0);
}

void startShutdownWatcher(StopEvents stopEvents, std::string machineFile) {
  std::thread([stopEvents, machineFile = std::move(machineFile)] {
    shutdownWatcher(stopEvents, machineFile);
  }).detach();
}

void endProcess(int status) {
  std::_Exit(status);
}
