#pragma once

#include <cstdint>
#include <span>

#include "base/broadcast.hpp"

namespace lupre::base {

// The steps of one platform's broadcast socket, as sendToEachTarget uses them.
class TargetSocket {
 public:
  virtual ~TargetSocket() = default;
  // One datagram to `target` from the unconnected socket; false when nothing was sent.
  virtual bool sendTo(std::span<const std::uint8_t> datagram, const DatagramTarget& target) = 0;
  // Connects to `target` and sends the datagram once; a failure names its step ("connect",
  // "write").
  virtual Result<void, BroadcastFailure> connectAndSend(std::span<const std::uint8_t> datagram,
                                                        const DatagramTarget& target) = 0;
  // Returns the socket to the unconnected state.
  virtual void dissolveConnection() = 0;
};

// The broadcast to several targets, shared by the platforms' sendBroadcast: every target in
// turn, whatever the ones before it gave, and the first failure marked with its target's index.
Result<void, BroadcastFailure> sendToEachTarget(std::span<const std::uint8_t> datagram,
                                                std::span<const DatagramTarget> targets,
                                                TargetSocket& socket);

}  // namespace lupre::base
