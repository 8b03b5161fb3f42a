#include "base/log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "base/console.hpp"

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
  writeConsoleLine(STDERR_FILENO, formatLogLine(std::time(nullptr), message));
}
