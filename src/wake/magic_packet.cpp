/*
 * Writes six 0xFF bytes, then fills the remaining 96 in steps of six, each slot taking the
 * address's first six octets.
 */
#include "wake/magic_packet.hpp"

#include <algorithm>

namespace lupre::wake {

MagicPacket buildMagicPacket(const registry::MACAddress& address) {
  constexpr std::size_t octetCount = 6;
  MagicPacket packet;
  std::fill_n(packet.begin(), octetCount, 0xFF);
  for (std::size_t slot = octetCount; slot < packet.size(); slot += octetCount) {
    std::copy_n(address.begin(), octetCount, packet.begin() + slot);
  }
  return packet;
}

}  // namespace lupre::wake
