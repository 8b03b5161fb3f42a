#include "base/supervisor.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/environment.hpp"

namespace lupre::base {

void tellSupervisorReady() {
  const auto socketName = environmentValue("NOTIFY_SOCKET");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path, or a name in the abstract namespace written with a leading "@".
  if (!socketName || socketName->size() < 2 || socketName->size() > sizeof address.sun_path ||
      (socketName->front() != '/' && socketName->front() != '@')) {
    return;
  }
  std::memcpy(address.sun_path, socketName->data(), socketName->size());
  // An abstract name starts with a zero byte where the variable has "@".
  if (address.sun_path[0] == '@') {
    address.sun_path[0] = '\0';
  }
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    return;
  }
  constexpr std::string_view ready = "READY=1";
  // Covers just the name: "/run/n" gives the offset of sun_path plus 6. For an abstract name,
  // trailing zeros would count as part of it.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName->size());
  ::sendto(socket, ready.data(), ready.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address), length);
  ::close(socket);
}

// systemd waits for the process to end and reads its exit status.
void tellSupervisorStopping() {}

void tellSupervisorEnding(EndReason /*reason*/) {}

}  // namespace lupre::base
