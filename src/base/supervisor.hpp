#pragma once

namespace lupre::base {

// Tells the service manager that started this process, if one asked to be told, that the
// service now listens: systemd's readiness message on the socket named in NOTIFY_SOCKET. So
// `systemctl start` returns once the port is open, and fails when the start is refused (no
// password, say) instead of succeeding just before the process ends. Without that variable,
// and on Windows, it does nothing; a manager that cannot be reached is not an error of the
// service's (it sees the process run all the same).
void tellSupervisorReady();

}  // namespace lupre::base
