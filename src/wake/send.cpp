#include "wake/send.hpp"

#include <string>

#include "base/broadcast.hpp"
#include "text/quote.hpp"
#include "wake/magic_packet.hpp"
#include "wake/socket_error.hpp"

namespace {

Error makeSendError(const BroadcastFailure& failure, const DatagramTarget& target) {
  const std::string destinationText = describeWakeTarget(target);
  if (failure.call == "write") {
    const std::string addresses = failure.localAddress + "->" + destinationText;
    return Error::wrap("write packet: ",
                       makeSocketError("write", addresses, "write", failure.code));
  }
  return Error::wrap("dial udp: ",
                     makeSocketError("dial", destinationText, failure.call, failure.code));
}

}  // namespace

Status sendMagicPacket(std::string_view macText, std::span<const DatagramTarget> targets) {
  auto parsed = parseMACAddress(macText);
  if (!parsed.ok()) {
    return Error::wrap("invalid MAC address " + text::quote(macText) + ": ",
                       std::move(parsed).error());
  }
  const MagicPacket packet = buildMagicPacket(parsed.value());
  const Result<void, BroadcastFailure> sent = sendBroadcast(packet, targets);
  if (!sent.ok()) {
    return makeSendError(sent.error(), targets[sent.error().target]);
  }
  return {};
}
