#include "base/log_file.hpp"

#include <utility>

namespace lupre::base {

FileResult<std::unique_ptr<LogFile>> LogFile::open(std::string path, std::uint64_t limit,
                                                   unsigned kept) {
  FileResult<File> opened = File::openForAppending(path);
  if (!opened.ok()) {
    return std::move(opened).error();
  }
  const FileResult<FileInfo> info = opened.value().info();
  const std::uint64_t size = info.ok() ? info.value().size : 0;
  auto log =
      std::make_unique<LogFile>(std::move(path), limit, kept, std::move(opened).value(), size);
  if (size >= limit) {
    log->rotate();
  }
  return log;
}

LogFile::LogFile(std::string path, std::uint64_t limit, unsigned kept, File file,
                 std::uint64_t size)
    : path_(std::move(path)),
      limit_(limit),
      kept_(kept),
      current_(std::make_shared<File>(std::move(file))),
      size_(size) {}

std::shared_ptr<File> LogFile::current() {
  const std::lock_guard guard(mutex_);
  return current_;
}

void LogFile::write(std::string_view line) {
  const std::shared_ptr<File> file = current();
  static_cast<void>(writeAll(file->native(), line));
  // The one write that fills the file rotates it; the others go on into the full one
  // meanwhile, which only stretches it by a few lines.
  const std::uint64_t before = size_.fetch_add(line.size());
  if (before < limit_ && before + line.size() >= limit_) {
    rotate();
  }
}

void LogFile::rotate() {
  // Missing old files are no error: a young log has fewer.
  for (unsigned older = kept_; older > 1; --older) {
    static_cast<void>(
        renameFile(path_ + "." + std::to_string(older - 1), path_ + "." + std::to_string(older)));
  }
  if (kept_ == 0) {
    static_cast<void>(removeFile(path_));
  } else {
    static_cast<void>(renameFile(path_, path_ + ".1"));
  }
  FileResult<File> fresh = File::openForAppending(path_);
  if (!fresh.ok()) {
    return;  // the lines go on into the old file, whatever its name now
  }
  auto replacement = std::make_shared<File>(std::move(fresh).value());
  {
    const std::lock_guard guard(mutex_);
    current_.swap(replacement);
  }
  size_.store(0);
}

}  // namespace lupre::base
