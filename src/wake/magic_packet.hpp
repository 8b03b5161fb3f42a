#pragma once

#include <array>
#include <cstdint>

#include "registry/mac_address.hpp"

namespace lupre::wake {

// A Wake-on-LAN magic packet: six bytes 0xFF, then the target's six octets sixteen times.
using MagicPacket = std::array<std::uint8_t, 102>;

// The packet for `address` (at least six octets, as parseMACAddress gives them). Only the first
// six octets enter it, so an 8- or 20-octet address wakes like its six-octet prefix.
MagicPacket buildMagicPacket(const registry::MACAddress& address);

}  // namespace lupre::wake
