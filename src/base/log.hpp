#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/file.hpp"

namespace lupre::base {

// The console log: one line per event on standard error (or the log file, see logToFile),
// "YYYY/MM/DD HH:MM:SS message", in local time. Each line goes out in a single write, so lines of
// concurrent tasks never mix.
void logLine(std::string_view message);

// From now on the log lines go to the file at `path`, bounded in size (LogFile), instead of
// standard error: a service without a console logs there. Call it before other threads log.
FileResult<void> logToFile(const std::string& path);

// `when` as the log's lines give their time: "YYYY/MM/DD HH:MM:SS", in local time.
std::string formatLogTime(std::time_t when);

// The line that logLine writes for `message` at `when`, line feed included.
std::string formatLogLine(std::time_t when, std::string_view message);

}  // namespace lupre::base
