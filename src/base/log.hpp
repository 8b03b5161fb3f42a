#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace lupre::base {

// The console log: one line per event on standard error, "YYYY/MM/DD HH:MM:SS message",
// in local time. Each line goes out in a single write, so lines of concurrent tasks never mix.
void logLine(std::string_view message);

// `when` as the log's lines give their time: "YYYY/MM/DD HH:MM:SS", in local time.
std::string formatLogTime(std::time_t when);

// The line that logLine writes for `message` at `when`, line feed included.
std::string formatLogLine(std::time_t when, std::string_view message);

}  // namespace lupre::base
