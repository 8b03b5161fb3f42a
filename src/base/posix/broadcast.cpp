#include "base/broadcast.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/each_target.hpp"

namespace lupre::base {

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

sockaddr_in destinationOf(const DatagramTarget& target) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(target.port);
  destination.sin_addr.s_addr = htonl(target.address);
  return destination;
}

class PosixTargetSocket final : public TargetSocket {
 public:
  explicit PosixTargetSocket(int fd) : fd_(fd) {}

  bool sendTo(std::span<const std::uint8_t> datagram, const DatagramTarget& target) override {
    const sockaddr_in destination = destinationOf(target);
    // A signal that interrupts the send has sent nothing, so trying again still sends one.
    ssize_t sent = 0;
    do {
      sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                      reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0;
  }

  Result<void, BroadcastFailure> connectAndSend(std::span<const std::uint8_t> datagram,
                                                const DatagramTarget& target) override {
    const sockaddr_in destination = destinationOf(target);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
      return failure("connect", errno);
    }
    ssize_t sent = 0;
    do {
      sent = ::send(fd_, datagram.data(), datagram.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      BroadcastFailure failed = failure("write", errno);
      failed.localAddress = localAddressOf(fd_);
      return failed;
    }
    return {};
  }

  void dissolveConnection() override {
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    // Should it fail, later datagrams still reach their targets, from this network's address.
    static_cast<void>(::connect(fd_, &unspecified, sizeof unspecified));
  }

 private:
  int fd_;
};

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
  PosixTargetSocket socket(fd);
  return sendToEachTarget(datagram, targets, socket);
}

}  // namespace lupre::base
