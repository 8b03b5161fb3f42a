#include "wake/send.hpp"

#include <string>

#include "base/broadcast.hpp"
#include "text/quote.hpp"
#include "wake/magic_packet.hpp"
#include "wake/socket_error.hpp"

namespace lupre::wake {

namespace {

base::Error makeSendError(const base::BroadcastFailure& failure,
                          const base::DatagramTarget& target) {
  const std::string destinationText = describeWakeTarget(target);
  // A failed write names both ends, local address first, as "local->destination"; a failure of
  // another call names the destination alone.
  if (failure.call == "write") {
    const std::string addresses = failure.localAddress + "->" + destinationText;
    return base::Error::wrap("write packet: ",
                             makeSocketError("write", addresses, "write", failure.code));
  }
  return base::Error::wrap("dial udp: ",
                           makeSocketError("dial", destinationText, failure.call, failure.code));
}

}  // namespace

base::Status sendMagicPacket(std::string_view macText,
                             std::span<const base::DatagramTarget> targets) {
  auto parsed = registry::parseMACAddress(macText);
  if (!parsed.ok()) {
    return base::Error::wrap("invalid MAC address " + text::quote(macText) + ": ",
                             std::move(parsed).error());
  }
  if (parsed.value().size() != wakeableOctets) {
    // Cut to its first six octets, a longer address is another machine's (an EUI-64 is not
    // its MAC-48 less two octets): nothing is sent.
    return base::Error("cannot wake " + text::quote(macText) + ": it has " +
                       std::to_string(parsed.value().size()) + " octets; " +
                       std::string(onlySixOctets));
  }
  const MagicPacket packet = buildMagicPacket(parsed.value());
  const base::Result<void, base::BroadcastFailure> sent = base::sendBroadcast(packet, targets);
  if (!sent.ok()) {
    return makeSendError(sent.error(), targets[sent.error().target]);
  }
  return {};
}

}  // namespace lupre::wake

namespace lupre::wake {

bool hasOtherThanSixOctets(std::string_view macText) {
  const auto parsed = registry::parseMACAddress(macText);
  return parsed.ok() && parsed.value().size() != wakeableOctets;
}

}  // namespace lupre::wake
