#include "service/shutdown.hpp"

#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "base/supervisor.hpp"
#include "registry/machine_file.hpp"

namespace lupre::service {

void shutdownWatcher(base::StopEvents stopEvents, Service& service) {
  stopEvents.take();
  base::tellSupervisorStopping();
  // From here on a change is answered only if the file that this stop leaves holds it.
  service.machineFileWriter.close();
  if (const base::Status saved =
          registry::saveMachines(service.registry, service.settings.machineFile);
      !saved.ok()) {
    base::logLine("error saving machines: " + saved.error().text());
    // What memory held is lost: the supervisor, or whoever stopped the service, is told so.
    endProcess(base::EndReason::unsaved);
  }
  endProcess(base::EndReason::stopped);
}

void startShutdownWatcher(base::StopEvents stopEvents, Service& service) {
  std::thread([stopEvents, &service] { shutdownWatcher(stopEvents, service); }).detach();
}

void endProcess(base::EndReason reason) {
  base::tellSupervisorEnding(reason);
  std::_Exit(reason == base::EndReason::stopped ? 0 : 1);
}

}  // namespace lupre::service
