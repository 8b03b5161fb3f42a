#include "base/broadcast.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/each_target.hpp"

namespace lupre::base {

namespace {

using boost::asio::ip::udp;

// Asio's error codes carry Winsock's own numbers, which the error texts translate.
BroadcastFailure failure(std::string_view call, const boost::system::error_code& code) {
  return {call, std::error_code(code.value(), std::system_category()), {}};
}

udp::endpoint endpointOf(const DatagramTarget& target) {
  return {boost::asio::ip::address_v4(target.address), target.port};
}

class WindowsTargetSocket final : public TargetSocket {
 public:
  explicit WindowsTargetSocket(udp::socket& socket) : socket_(socket) {}

  bool sendTo(std::span<const std::uint8_t> datagram, const DatagramTarget& target) override {
    boost::system::error_code failed;
    do {
      socket_.send_to(boost::asio::buffer(datagram.data(), datagram.size()), endpointOf(target), 0,
                      failed);
    } while (failed == boost::asio::error::interrupted);
    return !failed;
  }

  Result<void, BroadcastFailure> connectAndSend(std::span<const std::uint8_t> datagram,
                                                const DatagramTarget& target) override {
    boost::system::error_code failed;
    if (socket_.connect(endpointOf(target), failed); failed) {
      return failure("connect", failed);
    }
    do {
      socket_.send(boost::asio::buffer(datagram.data(), datagram.size()), 0, failed);
    } while (failed == boost::asio::error::interrupted);
    if (failed) {
      BroadcastFailure sendFailure = failure("write", failed);
      boost::system::error_code ignored;
      const udp::endpoint local = socket_.local_endpoint(ignored);
      sendFailure.localAddress = local.address().to_string() + ":" + std::to_string(local.port());
      return sendFailure;
    }
    return {};
  }

  // Connecting a datagram socket to an all-zero address dissolves its connection.
  void dissolveConnection() override {
    sockaddr unspecified{};
    // Should it fail, later datagrams still reach their targets, from this network's address.
    static_cast<void>(::connect(socket_.native_handle(), &unspecified, sizeof unspecified));
  }

 private:
  udp::socket& socket_;
};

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
  WindowsTargetSocket targetSocket(socket);
  return sendToEachTarget(datagram, targets, targetSocket);
}

}  // namespace lupre::base
