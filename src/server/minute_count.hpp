#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace lupre::server {

// Counts events of one kind so that they are logged at most once a minute: a flood of them
// (a client opening connections as fast as it can, say) gives a line a minute, not a line
// each. Used by one thread.
class MinuteCount {
 public:
  // Counts `n` more; when a line is due (the first event, or a minute after the last line),
  // gives how many came since the last line, this one included, and starts again.
  std::optional<std::size_t> add(std::size_t n = 1);

 private:
  std::optional<std::chrono::steady_clock::time_point> lastLine_;
  std::size_t count_ = 0;
};

}  // namespace lupre::server
