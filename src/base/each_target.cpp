#include "base/each_target.hpp"

#include <optional>
#include <utility>

Result<void, BroadcastFailure> sendToEachTarget(
    std::span<const DatagramTarget> targets,
    const std::function<Result<void, BroadcastFailure>(const DatagramTarget&)>& sendOne) {
  std::optional<BroadcastFailure> first;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    Result<void, BroadcastFailure> sent = sendOne(targets[index]);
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
