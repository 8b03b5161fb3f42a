#pragma once

#include <string>

// The magic packet that the tests expect for six octets, written out the plain way: six bytes
// 0xFF and then the octets sixteen times.
inline std::string magicPacketFor(const std::string& sixOctets) {
  std::string packet(6, '\xFF');
  for (int copy = 0; copy < 16; ++copy) {
    packet += sixOctets;
  }
  return packet;
}
