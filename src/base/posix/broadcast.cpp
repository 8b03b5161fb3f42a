#include "base/broadcast.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/each_target.hpp"

namespace {

// Closes the socket on every way out; a failure to close changes nothing.
class SocketCloser {
 public:
  explicit SocketCloser(int fd) : fd_(fd) {}
  ~SocketCloser() { ::close(fd_); }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

 private:
  int fd_;
};

BroadcastFailure failure(std::string_view call, int number) {
  return {call, std::error_code(number, std::system_category()), {}};
}

std::string localAddressOf(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
}

// A connect fixes the socket's source address to the one of the network it leaves on, and the
// kernel keeps it for later connects: a limited broadcast after a directed one would leave
// through the network of the directed one. Dissolving the connection frees the address again.
void dissolveConnection(int fd) {
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd, &unspecified, sizeof unspecified);
}

// Connects the socket to `target` and sends the datagram once.
Result<void, BroadcastFailure> sendTo(int fd, std::span<const std::uint8_t> datagram,
                                      const DatagramTarget& target) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(target.port);
  destination.sin_addr.s_addr = htonl(target.address);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
    return failure("connect", errno);
  }
  // A signal that interrupts the send has sent nothing, so trying again still sends one datagram.
  ssize_t sent = 0;
  do {
    sent = ::send(fd, datagram.data(), datagram.size(), 0);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    BroadcastFailure failed = failure("write", errno);
    failed.localAddress = localAddressOf(fd);
    return failed;
  }
  return {};
}

}  // namespace

// The bare system calls: a wake-all makes one socket per machine, and each layer over them
// (a reactor's registration, say) would cost every machine its own calls more.
Result<void, BroadcastFailure> sendBroadcast(std::span<const std::uint8_t> datagram,
                                             std::span<const DatagramTarget> targets) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return failure("socket", errno);
  }
  const SocketCloser closer(fd);
  const int on = 1;
  // Without it the kernel refuses the connect to the broadcast address.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return failure("setsockopt", errno);
  }
  return sendToEachTarget(targets, [fd, datagram](const DatagramTarget& target, bool reused) {
    if (reused) {
      dissolveConnection(fd);
    }
    return sendTo(fd, datagram, target);
  });
}
