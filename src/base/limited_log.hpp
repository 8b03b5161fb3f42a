#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lupre::base {

// One kind of log line that clients can cause as often as they like (a handshake that fails, a
// connection closed to make room): the first is written at once, then at most one a minute,
// each with how many came since the last, so that a flood of them costs a line a minute and the
// log keeps the errors that say something. Shared by any threads; its lock is held for the
// count alone, never for the write.
class LimitedLog {
 public:
  explicit LimitedLog(std::chrono::steady_clock::duration interval = std::chrono::minutes(1))
      : interval_(interval) {}

  // Counts `events` more; when a line is due (the first event, or the interval after the last
  // line), gives how many came since the last line, these included, and starts again.
  std::optional<std::size_t> add(std::size_t events = 1);
  // Counts `events` more and, when a line is due, logs "LINE (N since the last such line)".
  void write(std::string_view line, std::size_t events = 1);

 private:
  const std::chrono::steady_clock::duration interval_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> lastLine_;
  std::size_t count_ = 0;
};

// "LINE (N since the last such line)": what LimitedLog::write logs.
std::string withCount(std::string_view line, std::size_t since);

}  // namespace lupre::base
