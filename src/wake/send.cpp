#include "wake/send.hpp"

#include <string>

#include "base/broadcast.hpp"
#include "text/quote.hpp"
#include "wake/magic_packet.hpp"
#include "wake/socket_error.hpp"

namespace {

constexpr std::uint16_t wakePort = 9;
constexpr std::string_view destinationText = "255.255.255.255:9";

Error makeSendError(const BroadcastFailure& failure) {
  if (failure.call == "write") {
    const std::string addresses = failure.localAddress + "->" + std::string(destinationText);
    return Error::wrap("write packet: ",
                       makeSocketError("write", addresses, "write", failure.code));
  }
  return Error::wrap("dial udp: ",
                     makeSocketError("dial", destinationText, failure.call, failure.code));
}

}  // namespace

Status sendMagicPacket(std::string_view macText) {
  auto parsed = parseMACAddress(macText);
  if (!parsed.ok()) {
    return Error::wrap("invalid MAC address " + text::quote(macText) + ": ",
                       std::move(parsed).error());
  }
  const MagicPacket packet = buildMagicPacket(parsed.value());
  const Result<void, BroadcastFailure> sent = sendBroadcast(packet, wakePort);
  if (!sent.ok()) {
    return makeSendError(sent.error());
  }
  return {};
}
