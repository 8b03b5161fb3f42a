#include "base/broadcast.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/each_target.hpp"

namespace {

using boost::asio::ip::udp;

// Asio's error codes carry Winsock's own numbers, which the error texts translate.
BroadcastFailure failure(std::string_view call, const boost::system::error_code& code) {
  return {call, std::error_code(code.value(), std::system_category()), {}};
}

// Connects the socket to `destination` and sends the datagram once: the way whose failing step
// tells what went wrong, a connect for a network that cannot be reached, a write for the rest.
Result<void, BroadcastFailure> connectAndSend(udp::socket& socket,
                                              std::span<const std::uint8_t> datagram,
                                              const udp::endpoint& destination) {
  boost::system::error_code failed;
  if (socket.connect(destination, failed); failed) {
    return failure("connect", failed);
  }
  do {
    socket.send(boost::asio::buffer(datagram.data(), datagram.size()), 0, failed);
  } while (failed == boost::asio::error::interrupted);
  if (failed) {
    BroadcastFailure sendFailure = failure("write", failed);
    boost::system::error_code ignored;
    const udp::endpoint local = socket.local_endpoint(ignored);
    sendFailure.localAddress = local.address().to_string() + ":" + std::to_string(local.port());
    return sendFailure;
  }
  return {};
}

// A connected datagram socket keeps the source address of its connect; connecting it to an
// all-zero address dissolves the connection, so that later targets are routed afresh.
void dissolveConnection(udp::socket& socket) {
  sockaddr unspecified{};
  // Should it fail, later datagrams still reach their targets, from this network's address.
  static_cast<void>(::connect(socket.native_handle(), &unspecified, sizeof unspecified));
}

// One send_to on the unconnected socket, routed afresh. Only when that fails is the target
// tried again by connect and send, for an error that names the failing step; the failed
// send_to sent nothing, so the target still gets at most one datagram.
Result<void, BroadcastFailure> sendTo(udp::socket& socket, std::span<const std::uint8_t> datagram,
                                      const DatagramTarget& target) {
  const udp::endpoint destination(boost::asio::ip::address_v4(target.address), target.port);
  boost::system::error_code failed;
  do {
    socket.send_to(boost::asio::buffer(datagram.data(), datagram.size()), destination, 0, failed);
  } while (failed == boost::asio::error::interrupted);
  if (!failed) {
    return {};
  }
  Result<void, BroadcastFailure> retried = connectAndSend(socket, datagram, destination);
  dissolveConnection(socket);
  return retried;
}

}  // namespace

// Asio's blocking socket calls hide Winsock's start-up; they need a context but never run it,
// so one serves every send.
Result<void, BroadcastFailure> sendBroadcast(std::span<const std::uint8_t> datagram,
                                             std::span<const DatagramTarget> targets) {
  static boost::asio::io_context context;
  udp::socket socket(context);
  boost::system::error_code failed;
  if (socket.open(udp::v4(), failed); failed) {
    return failure("socket", failed);
  }
  // Without it Winsock refuses the send (WSAEACCES).
  if (socket.set_option(boost::asio::socket_base::broadcast(true), failed); failed) {
    return failure("setsockopt", failed);
  }
  return sendToEachTarget(targets, [&socket, datagram](const DatagramTarget& target) {
    return sendTo(socket, datagram, target);
  });
}
