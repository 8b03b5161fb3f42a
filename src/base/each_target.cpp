#include "base/each_target.hpp"

#include <cstddef>
#include <optional>
#include <utility>

namespace lupre::base {

namespace {

// A sendto on the unconnected socket is routed afresh for each target, with a source address of
// the network it leaves on, in one call. Only when it fails is the target tried again by
// connect and send, for an error that names the failing step: the failed sendto sent nothing,
// so the target still gets at most one datagram. A connect fixes the socket's source address
// for later datagrams too (a limited broadcast after a directed one would leave through the
// directed one's network), so the connection is dissolved again.
Result<void, BroadcastFailure> sendToTarget(std::span<const std::uint8_t> datagram,
                                            const DatagramTarget& target, TargetSocket& socket) {
  if (socket.sendTo(datagram, target)) {
    return {};
  }
  Result<void, BroadcastFailure> retried = socket.connectAndSend(datagram, target);
  socket.dissolveConnection();
  return retried;
}

}  // namespace

Result<void, BroadcastFailure> sendToEachTarget(std::span<const std::uint8_t> datagram,
                                                std::span<const DatagramTarget> targets,
                                                TargetSocket& socket) {
  std::optional<BroadcastFailure> first;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    Result<void, BroadcastFailure> sent = sendToTarget(datagram, targets[index], socket);
    if (!sent.ok() && !first) {
      first = std::move(sent).error();
      first->target = index;
    }
  }
  if (first) {
    return std::move(*first);
  }
  return {};
}

}  // namespace lupre::base
