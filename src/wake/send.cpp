#include "wake/send.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <string>

#include "text/quote.hpp"
#include "wake/magic_packet.hpp"
#include "wake/socket_error.hpp"

namespace {

using boost::asio::ip::udp;

constexpr std::string_view destinationText = "255.255.255.255:9";

// Asio's error codes carry the system's own numbers (errno here, Winsock's on Windows).
std::error_code systemCode(const boost::system::error_code& code) {
  return {code.value(), std::system_category()};
}

Error makeDialError(std::string_view call, const boost::system::error_code& code) {
  return Error::wrap("dial udp: ",
                     makeSocketError("dial", destinationText, call, systemCode(code)));
}

Error makeWriteError(const udp::socket& socket, const boost::system::error_code& code) {
  boost::system::error_code ignored;
  const udp::endpoint local = socket.local_endpoint(ignored);
  const std::string addresses = formatEndpoint(local) + "->" + std::string(destinationText);
  return Error::wrap("write packet: ",
                     makeSocketError("write", addresses, "write", systemCode(code)));
}

}  // namespace

Status sendMagicPacket(std::string_view macText) {
  auto parsed = parseMACAddress(macText);
  if (!parsed.ok()) {
    return Error::wrap("invalid MAC address " + text::quote(macText) + ": ",
                       std::move(parsed).error());
  }
  const MagicPacket packet = buildMagicPacket(parsed.value());

  // A plain blocking socket of its own, closed on every way out; Asio hides the systems'
  // socket calls (and Winsock's start-up) behind one interface. Blocking calls need a context
  // but never run it, so one serves every send.
  static boost::asio::io_context context;
  udp::socket socket(context);
  boost::system::error_code failed;
  if (socket.open(udp::v4(), failed); failed) {
    return makeDialError("socket", failed);
  }
  // Without it Linux refuses the connect and Windows the send.
  if (socket.set_option(boost::asio::socket_base::broadcast(true), failed); failed) {
    return makeDialError("setsockopt", failed);
  }
  const udp::endpoint destination(boost::asio::ip::address_v4::broadcast(), 9);
  if (socket.connect(destination, failed); failed) {
    return makeDialError("connect", failed);
  }
  // A signal that interrupts the send has sent nothing, so trying again still sends one datagram.
  do {
    socket.send(boost::asio::buffer(packet.data(), packet.size()), 0, failed);
  } while (failed == boost::asio::error::interrupted);
  if (failed) {
    return makeWriteError(socket, failed);
  }
  return {};
}
