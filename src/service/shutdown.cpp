#include "service/shutdown.hpp"

#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "registry/machine_file.hpp"
#include "registry/machine_file_writer.hpp"

void shutdownWatcher(StopEvents stopEvents, const std::string& machineFile) {
  stopEvents.take();
  // From here on a change is answered only if the file that this stop leaves holds it.
  machineFileWriter().close();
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
