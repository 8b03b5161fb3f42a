#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

// Which step of a broadcast failed ("socket", "setsockopt", "connect", "write") with the
// system's code; for a failed write also the socket's own address, as "192.0.2.1:9".
struct BroadcastFailure {
  std::string_view call;
  std::error_code code;
  std::string localAddress;
};

// Sends `datagram` once to 255.255.255.255:`port` over IPv4 UDP, from a socket with broadcast
// permission that is made, used and closed within this call.
Result<void, BroadcastFailure> sendBroadcast(std::span<const std::uint8_t> datagram,
                                             std::uint16_t port);
