/*
 * Holds back event counts until a line is due.
 */
#include "server/minute_count.hpp"

#include <utility>

namespace lupre::server {

std::optional<std::size_t> MinuteCount::add(std::size_t n) {
  count_ += n;
  const auto now = std::chrono::steady_clock::now();
  // Single events at 0, 10 and 61 s give 1, nothing, then 2.
  if (lastLine_ && now - *lastLine_ < std::chrono::minutes(1)) {
    return std::nullopt;
  }
  lastLine_ = now;
  return std::exchange(count_, 0);
}

}  // namespace lupre::server
