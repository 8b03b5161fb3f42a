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

// Connects the socket to `destination` and sends the datagram once: the way whose failing step
// tells what went wrong, a connect for a network that cannot be reached, a write for the rest.
Result<void, BroadcastFailure> connectAndSend(int fd, std::span<const std::uint8_t> datagram,
                                              const sockaddr_in& destination) {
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

// A connect fixes the socket's source address to the one of the network it leaves on, and the
// kernel keeps it for later datagrams: a limited broadcast after a directed one would leave
// through the network of the directed one. Dissolving the connection frees the address again.
void dissolveConnection(int fd) {
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  // Should it fail, later datagrams still reach their targets, from this network's address.
  static_cast<void>(::connect(fd, &unspecified, sizeof unspecified));
}

// One sendto on the unconnected socket, which the kernel routes afresh, with a source address
// of the network it leaves on. Only when that fails is the target tried again by connect and
// send, for an error that names the failing step; the failed sendto sent nothing, so the
// target still gets at most one datagram.
Result<void, BroadcastFailure> sendTo(int fd, std::span<const std::uint8_t> datagram,
                                      const DatagramTarget& target) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(target.port);
  destination.sin_addr.s_addr = htonl(target.address);
  ssize_t sent = 0;
  do {
    sent = ::sendto(fd, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0) {
    return {};
  }
  Result<void, BroadcastFailure> retried = connectAndSend(fd, datagram, destination);
  dissolveConnection(fd);
  return retried;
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
  // Without it the kernel refuses to send to a broadcast address.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return failure("setsockopt", errno);
  }
  return sendToEachTarget(targets, [fd, datagram](const DatagramTarget& target) {
    return sendTo(fd, datagram, target);
  });
}
