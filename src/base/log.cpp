#include "base/log.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "base/console.hpp"
#include "base/local_time.hpp"
#include "base/log_file.hpp"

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

namespace {

// Set once, before other threads log; the file lives as long as the process.
std::atomic<LogFile*> logFile{nullptr};

}  // namespace

FileResult<void> logToFile(const std::string& path) {
  FileResult<std::unique_ptr<LogFile>> opened = LogFile::open(path);
  if (!opened.ok()) {
    return std::move(opened).error();
  }
  logFile.store(std::move(opened).value().release());
  return {};
}

void logLine(std::string_view message) {
  const std::string line = formatLogLine(std::time(nullptr), message);
  if (LogFile* file = logFile.load()) {
    file->write(line);
  } else {
    writeConsoleLine(standardError(), line);
  }
}

}  // namespace lupre::base
