#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace lupre::base {

// Where one datagram goes: an IPv4 address (in host byte order) and a UDP port.
struct DatagramTarget {
  std::uint32_t address = 0;
  std::uint16_t port = 0;

  friend bool operator==(const DatagramTarget&, const DatagramTarget&) = default;
};

// Which step of a broadcast failed ("socket", "setsockopt", "connect", "write") with the
// system's code, and for which target (its index in the list); for a failed write also the
// socket's own address, as "192.0.2.1:9".
struct BroadcastFailure {
  std::string_view call;
  std::error_code code;
  std::string localAddress;
  std::size_t target = 0;
};

// Sends `datagram` once to each of `targets`, in order, over IPv4 UDP, from one socket with
// broadcast permission that is made, used and closed within this call. A target that fails
// does not stop the ones after it; the result is the first failure. When the socket itself
// cannot be made, no target gets its datagram and the failure names the first.
Result<void, BroadcastFailure> sendBroadcast(std::span<const std::uint8_t> datagram,
                                             std::span<const DatagramTarget> targets);

}  // namespace lupre::base
