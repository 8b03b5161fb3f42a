#pragma once

#include <string_view>

#include "base/result.hpp"

// Wakes the machine with this MAC text: parses it, then broadcasts its magic packet once as one
// UDP datagram to 255.255.255.255:9 on a socket made and closed within the call. The error
// says what failed: "invalid MAC address %q: ...", "dial udp: ..." or "write packet: ...".
Status sendMagicPacket(std::string_view macText);
