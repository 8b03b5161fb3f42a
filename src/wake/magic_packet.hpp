#pragma once

#include <array>
#include <cstdint>

#include "registry/mac_address.hpp"

namespace lupre::wake {

// A Wake-on-LAN magic packet: six bytes 0xFF, then the target's six octets sixteen times.
using MagicPacket = std::array<std::uint8_t, 102>;

// The packet for a six-octet `address`, as parseMACAddress gives it. A longer one has no packet:
// cut to six octets, it would be another machine's (sendMagicPacket refuses it).
MagicPacket buildMagicPacket(const registry::MACAddress& address);

}  // namespace lupre::wake
