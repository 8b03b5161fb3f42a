#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/result.hpp"

namespace lupre::base {

// A log file of bounded size, for a service without a console: a line that would take PATH
// past `limit` bytes goes to a new PATH, and the full one becomes PATH.1 (PATH.1 becomes PATH.2,
// and so on up to `kept` old files, the oldest going), and a new PATH begins. At most (kept + 1)
// files of about `limit` bytes each stay. Each line takes its stretch of the file under the lock,
// and is written there after the lock is released, in one write: lines of concurrent tasks never
// mix or overwrite each other (appending writes are not atomic under Wine), and each file gets
// exactly the lines counted for it. The lock is also held while a full file moves aside (a few
// renames and an open), never during a line's write.
class LogFile {
 public:
  static constexpr std::uint64_t defaultLimit = 1024 * 1024;
  static constexpr unsigned defaultKept = 3;

  // Opens PATH to append.
  static FileResult<std::unique_ptr<LogFile>> open(std::string path,
                                                   std::uint64_t limit = defaultLimit,
                                                   unsigned kept = defaultKept);

  // Appends the line. A file that cannot be written loses it: there is nowhere to report it.
  void write(std::string_view line);

  LogFile(std::string path, std::uint64_t limit, unsigned kept, File file, std::uint64_t size);

 private:
  // Moves the full file aside and opens a new one; with mutex_ held.
  void rotate();
  // Where a line goes: its file, and its offset there.
  struct Place {
    std::shared_ptr<File> file;
    std::uint64_t offset;
  };
  // Takes the stretch of `length` bytes for a line.
  Place placeFor(std::size_t length);

  const std::string path_;
  const std::uint64_t limit_;
  const unsigned kept_;
  std::mutex mutex_;  // guards current_ and size_, never held during a line's write
  std::shared_ptr<File> current_;
  std::uint64_t size_;
};

}  // namespace lupre::base
