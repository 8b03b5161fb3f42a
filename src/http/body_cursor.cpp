#include "http/body_cursor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/file.hpp"

namespace lupre::http {

// Spans of one file share its origin, so that a multipart answer opens its file again once.
base::Result<const base::File*> BodyCursor::fileFor(const FileSpan& span) {
  if (span.file != nullptr) {
    return span.file.get();
  }
  if (file_ == nullptr || fileOrigin_ != span.origin.get()) {
    base::Result<std::shared_ptr<const base::File>> opened = openFileOf(span);
    if (!opened.ok()) {
      return std::move(opened).error();
    }
    file_ = std::move(opened).value();
    fileOrigin_ = span.origin.get();
  }
  return file_.get();
}

base::Result<std::size_t> BodyCursor::read(char* out, std::size_t max) {
  std::size_t copied = 0;
  while (copied < max && !done()) {
    const Body::Part& part = body_.parts()[part_];
    std::uint64_t length = 0;
    if (const auto* text = std::get_if<std::string>(&part)) {
      length = text->size();
      const std::size_t n = std::min<std::uint64_t>(max - copied, length - offset_);
      std::memcpy(out + copied, text->data() + offset_, n);
      copied += n;
      offset_ += n;
    } else {
      const FileSpan& span = std::get<FileSpan>(part);
      length = span.length;
      const std::size_t want = std::min<std::uint64_t>(max - copied, length - offset_);
      const base::Result<const base::File*> file = fileFor(span);
      if (!file.ok()) {
        return file.error();
      }
      const base::FileResult<std::size_t> read =
          base::readAt(file.value()->native(), out + copied, want, span.offset + offset_);
      if (!read.ok()) {
        return fileError("read file", read.error());
      }
      if (read.value() == 0) {
        return fileError("read file", std::error_code(EIO, std::generic_category()));
      }
      copied += read.value();
      offset_ += read.value();
    }
    if (offset_ == length) {
      ++part_;
      offset_ = 0;
    }
  }
  return copied;
}

}  // namespace lupre::http
