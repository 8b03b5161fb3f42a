#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/broadcast.hpp"
#include "base/result.hpp"

namespace lupre::wake {

// Where every magic packet goes, in this order.
using WakeTargets = std::vector<base::DatagramTarget>;

// At most this many targets: each wake sends one datagram per target.
inline constexpr std::size_t maxWakeTargets = 16;

// 255.255.255.255:9, the limited broadcast on the discard port: where a wake goes unless the
// operator says otherwise.
std::span<const base::DatagramTarget> defaultWakeTargets();

// Reads a comma-separated list of IPv4 targets, each an address with an optional ":port" (1 to
// 65535, else 9), blanks allowed around each: "192.168.1.255, 192.168.20.255:7". An empty text
// gives the default. The error names the first item at fault, quoted: "\"192.168.1\": not an
// IPv4 address". Duplicates stay, in their place.
base::Result<WakeTargets> parseWakeTargets(std::string_view text);

// "192.168.20.255:7", as errors and the log name a target.
std::string describeWakeTarget(const base::DatagramTarget& target);

// The list as the start-up log shows it: "192.168.1.255:9, 192.168.20.255:7".
std::string describeWakeTargets(std::span<const base::DatagramTarget> targets);

}  // namespace lupre::wake
