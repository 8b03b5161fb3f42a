#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/broadcast.hpp"
#include "base/result.hpp"
#include "wake/wake_targets.hpp"

namespace lupre::wake {

// The octets of the only addresses a magic packet can carry, and why others cannot be woken.
inline constexpr std::size_t wakeableOctets = 6;
inline constexpr std::string_view onlySixOctets = "only 6-octet MAC addresses can be woken";

// Whether the MAC text is an address, but one of 8 or 20 octets, which no packet can wake.
bool hasOtherThanSixOctets(std::string_view macText);

// Wakes the machine with this MAC text: parses it, then sends its magic packet once to each
// target in order (at least one), as one UDP datagram each, on one socket made and closed
// within the call. A target that fails does not stop the others. The error is the first
// failing target's and says what failed: "invalid MAC address %q: ...", "cannot wake %q: it has
// N octets; only 6-octet MAC addresses can be woken", "dial udp: ..." or "write packet: ...".
base::Status sendMagicPacket(std::string_view macText,
                             std::span<const base::DatagramTarget> targets = defaultWakeTargets());

}  // namespace lupre::wake
