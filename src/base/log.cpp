#include "base/log.hpp"

#include <fmt/format.h>

#include "base/console.hpp"
#include "base/local_time.hpp"

namespace lupre::base {

std::string formatLogTime(std::time_t when) {
  const std::tm local = localTime(when);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string formatLogLine(std::time_t when, std::string_view message) {
  std::string line = formatLogTime(when);
  line += ' ';
  line += message;
  if (line.back() != '\n') {
    line += '\n';
  }
  return line;
}

void logLine(std::string_view message) {
  writeConsoleLine(standardError(), formatLogLine(std::time(nullptr), message));
}

}  // namespace lupre::base
