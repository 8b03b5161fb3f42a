#include "base/log_file.hpp"

#include <utility>

namespace lupre::base {

FileResult<std::unique_ptr<LogFile>> LogFile::open(std::string path, std::uint64_t limit,
                                                   unsigned kept) {
  FileResult<File> opened = File::openForWriting(path);
  if (!opened.ok()) {
    return std::move(opened).error();
  }
  const FileResult<FileInfo> info = opened.value().info();
  const std::uint64_t size = info.ok() ? info.value().size : 0;
  // A file that is full already moves aside with the first line.
  return std::make_unique<LogFile>(std::move(path), limit, kept, std::move(opened).value(), size);
}

LogFile::LogFile(std::string path, std::uint64_t limit, unsigned kept, File file,
                 std::uint64_t size)
    : path_(std::move(path)),
      limit_(limit),
      kept_(kept),
      current_(std::make_shared<File>(std::move(file))),
      size_(size) {}

LogFile::Place LogFile::placeFor(std::size_t length) {
  const std::lock_guard guard(mutex_);
  // A line that would overfill the file starts the next; a line longer than the limit still
  // gets a file of its own.
  if (size_ > 0 && size_ + length > limit_) {
    rotate();
  }
  const std::uint64_t offset = size_;
  size_ += length;
  return {current_, offset};
}

void LogFile::write(std::string_view line) {
  const Place place = placeFor(line.size());
  static_cast<void>(writeAt(place.file->native(), line, place.offset));
}

void LogFile::rotate() {
  // Missing old files are no error: a young log has fewer.
  for (unsigned older = kept_; older > 1; --older) {
    static_cast<void>(
        renameFile(path_ + "." + std::to_string(older - 1), path_ + "." + std::to_string(older)));
  }
  // A file that cannot move aside is emptied instead: the bound holds either way.
  const bool movedAside = kept_ > 0 && renameFile(path_, path_ + ".1").ok();
  FileResult<File> fresh = movedAside ? File::openForWriting(path_) : File::create(path_);
  if (!fresh.ok()) {
    return;  // the lines go on into the old file, whatever its name now
  }
  // Writes that took the old file before finish there; it closes after the last.
  current_ = std::make_shared<File>(std::move(fresh).value());
  size_ = 0;
}

}  // namespace lupre::base
