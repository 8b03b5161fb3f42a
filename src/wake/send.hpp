#pragma once

#include <span>
#include <string_view>

#include "base/broadcast.hpp"
#include "base/result.hpp"
#include "wake/wake_targets.hpp"

namespace lupre::wake {

// Wakes the machine with this MAC text: parses it, then sends its magic packet once to each
// target in order (at least one), as one UDP datagram each, on one socket made and closed
// within the call. A target that fails does not stop the others. The error is the first
// failing target's and says what failed: "invalid MAC address %q: ...", "dial udp: ..." or "write
// packet: ...".
base::Status sendMagicPacket(std::string_view macText,
                             std::span<const base::DatagramTarget> targets = defaultWakeTargets());

}  // namespace lupre::wake
