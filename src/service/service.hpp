#pragma once

#include "access/lockout.hpp"
#include "access/session_table.hpp"
#include "registry/machine_file_writer.hpp"
#include "registry/machine_registry.hpp"
#include "service/settings.hpp"
#include "wake/wake_targets.hpp"

namespace lupre::service {

// Everything the service holds while it runs: its settings and its tables. Start-up makes the
// one that serves, builds the routes and the stop from it, and keeps it until the process ends;
// each handler is handed just the parts it needs. Each table owns its lock.
struct Service {
  Settings settings;
  wake::WakeTargets wakeTargets{wake::defaultWakeTargets().begin(),
                                wake::defaultWakeTargets().end()};
  registry::MachineRegistry registry;
  // Writes nothing until start-up names the machine file.
  registry::MachineFileWriter machineFileWriter{registry};
  access::SessionTable sessions;
  access::LoginLockout lockout;
};

}  // namespace lupre::service
