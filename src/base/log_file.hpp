#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/result.hpp"

namespace lupre::base {

// A log file of bounded size, for a service without a console: once PATH has taken `limit`
// bytes it becomes PATH.1 (PATH.1 becomes PATH.2, and so on up to `kept` old files, the oldest
// going), and a new PATH begins. At most (kept + 1) files of about `limit` bytes each stay.
// Lines are appended in one write each, so lines of concurrent tasks never mix; no lock is
// held during a write, only while the current file is taken.
class LogFile {
 public:
  static constexpr std::uint64_t defaultLimit = 1024 * 1024;
  static constexpr unsigned defaultKept = 3;

  // Opens PATH to append, rotating it first when it is full already.
  static FileResult<std::unique_ptr<LogFile>> open(std::string path,
                                                   std::uint64_t limit = defaultLimit,
                                                   unsigned kept = defaultKept);

  // Appends the line. A file that cannot be written loses it: there is nowhere to report it.
  void write(std::string_view line);

  LogFile(std::string path, std::uint64_t limit, unsigned kept, File file, std::uint64_t size);

 private:
  void rotate();
  std::shared_ptr<File> current();

  const std::string path_;
  const std::uint64_t limit_;
  const unsigned kept_;
  std::mutex mutex_;  // guards current_ only, never held during a write
  std::shared_ptr<File> current_;
  std::atomic<std::uint64_t> size_;
};

}  // namespace lupre::base
