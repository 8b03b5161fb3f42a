#include "wake/send.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "text/quote.hpp"
#include "wake/magic_packet.hpp"
#include "wake/socket_error.hpp"

namespace {

constexpr std::string_view destinationText = "255.255.255.255:9";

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

sockaddr_in makeDestination() {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(9);
  destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  return destination;
}

Error makeDialError(std::string_view call, int errorNumber) {
  return Error::wrap("dial udp: ", makeSocketError("dial", destinationText, call, errorNumber));
}

Error makeWriteError(int fd, int errorNumber) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  const std::string addresses = formatEndpoint(local) + "->" + std::string(destinationText);
  return Error::wrap("write packet: ", makeSocketError("write", addresses, "write", errorNumber));
}

}  // namespace

Status sendMagicPacket(std::string_view macText) {
  auto parsed = parseMACAddress(macText);
  if (!parsed.ok()) {
    return Error::wrap("invalid MAC address " + text::quote(macText) + ": ",
                       std::move(parsed).error());
  }
  const MagicPacket packet = buildMagicPacket(parsed.value());

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return makeDialError("socket", errno);
  }
  const SocketCloser closer(fd);
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return makeDialError("setsockopt", errno);
  }
  const sockaddr_in destination = makeDestination();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
    return makeDialError("connect", errno);
  }
  // A signal that interrupts the send has sent nothing, so trying again still sends one datagram.
  ssize_t sent = 0;
  do {
    sent = ::send(fd, packet.data(), packet.size(), 0);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    return makeWriteError(fd, errno);
  }
  return {};
}
