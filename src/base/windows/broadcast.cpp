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

// A connected datagram socket keeps the source address of its first connect; connecting it to
// an all-zero address dissolves the connection, so that the next target is routed afresh.
void dissolveConnection(udp::socket& socket) {
  sockaddr unspecified{};
  ::connect(socket.native_handle(), &unspecified, sizeof unspecified);
}

Result<void, BroadcastFailure> sendTo(udp::socket& socket, std::span<const std::uint8_t> datagram,
                                      const DatagramTarget& target) {
  boost::system::error_code failed;
  if (socket.connect(udp::endpoint(boost::asio::ip::address_v4(target.address), target.port),
                     failed);
      failed) {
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
  return sendToEachTarget(targets, [&socket, datagram](const DatagramTarget& target, bool reused) {
    if (reused) {
      dissolveConnection(socket);
    }
    return sendTo(socket, datagram, target);
  });
}
