#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "base/broadcast.hpp"

// The order of a broadcast to several targets, shared by the platforms' sendBroadcast: every
// target in turn, whatever the ones before it gave, and the first failure marked with its
// target's index.
Result<void, BroadcastFailure> sendToEachTarget(
    std::span<const DatagramTarget> targets,
    const std::function<Result<void, BroadcastFailure>(const DatagramTarget&)>& sendOne);
