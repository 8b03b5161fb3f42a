#pragma once

namespace lupre::base {

// Why the process ends, as a service manager is told: the orderly stop, or the step that
// refused the start or ended serving. Windows shows the number as the service's own exit code
// (`sc query lupre`); docs/readme-drafts/windows-service.md lists them.
enum class EndReason {
  stopped = 0,      // a stop event; the machine file was saved
  settings = 1,     // a setting refuses the start: no usable password, faulty wake targets
  machineFile = 2,  // the machine file cannot be read
  port = 3,         // the port cannot be listened on: in use, or not a port
  certificate = 4,  // the certificate or the key cannot be loaded
  serving = 5,      // the listener failed while serving
  setUp = 6,        // the service's own set-up: its data folder, settings key, certificate
  unsaved = 7,      // a stop event, but the machine file could not be saved: changes are lost
};

// Tells the service manager that started this process, if one asked to be told, that the
// service now listens: systemd's readiness message on the socket named in NOTIFY_SOCKET, or
// SERVICE_RUNNING to Windows' service control manager. So `systemctl start` returns once the
// port is open, and fails when the start is refused (no password, say) instead of succeeding
// just before the process ends. Without a manager it does nothing; a manager that cannot be
// reached is not an error of the service's (it sees the process run all the same).
void tellSupervisorReady();

// Tells the manager that the stop has begun and the machine file is being saved (Windows:
// SERVICE_STOP_PENDING with a wait hint). Nothing on POSIX systems: systemd waits for the exit.
void tellSupervisorStopping();

// The last word to the manager before the process ends (Windows: SERVICE_STOPPED, with the
// service-specific exit code of `reason` unless it is the orderly stop). Nothing on POSIX
// systems: the exit status says it.
void tellSupervisorEnding(EndReason reason);

}  // namespace lupre::base
