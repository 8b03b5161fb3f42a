#include "base/limited_log.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/log.hpp"

namespace lupre::base {

std::optional<std::size_t> LimitedLog::add(std::size_t events) {
  if (events == 0) {
    return std::nullopt;
  }
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex_);
  count_ += events;
  if (lastLine_ && now - *lastLine_ < interval_) {
    return std::nullopt;
  }
  lastLine_ = now;
  return std::exchange(count_, 0);
}

void LimitedLog::write(std::string_view line, std::size_t events) {
  if (const std::optional<std::size_t> since = add(events)) {
    logLine(withCount(line, *since));
  }
}

std::string withCount(std::string_view line, std::size_t since) {
  return fmt::format("{} ({} since the last such line)", line, since);
}

}  // namespace lupre::base
