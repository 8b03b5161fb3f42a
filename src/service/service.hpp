#pragma once

#include "access/lockout.hpp"
#include "access/session_table.hpp"
#include "registry/machine_file_writer.hpp"
#include "registry/machine_registry.hpp"
#include "service/settings.hpp"
#include "wake/wake_targets.hpp"

// Everything the service holds while it runs: its settings and its tables. Start-up makes the
// one that serves, builds the routes and the stop from it, and keeps it until the process ends;
// each handler is handed just the parts it needs. Each table owns its lock.
struct Service {
  Settings settings;
  WakeTargets wakeTargets{defaultWakeTargets().begin(), defaultWakeTargets().end()};
  MachineRegistry registry;
  // Writes nothing until start-up names the machine file.
  MachineFileWriter machineFileWriter{registry};
  SessionTable sessions;
  LoginLockout lockout;
};
