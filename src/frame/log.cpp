#include "frame/log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

std::string formatLogLine(std::time_t when, std::string_view message) {
  std::tm local{};
  localtime_r(&when, &local);
  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  line += message;
  if (line.back() != '\n') {
    line += '\n';
  }
  return line;
}

void logLine(std::string_view message) {
  const std::string line = formatLogLine(std::time(nullptr), message);
  // One write keeps the line whole; a short write (rare on a terminal or pipe) is finished off.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}
