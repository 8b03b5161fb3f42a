#include "http/body_cursor.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace http {

std::size_t BodyCursor::read(char* out, std::size_t max) {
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
      const ssize_t n =
          ::pread(span.file->fd(), out + copied, want, static_cast<off_t>(span.offset + offset_));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "read file");
      }
      copied += static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
    }
    if (offset_ == length) {
      ++part_;
      offset_ = 0;
    }
  }
  return copied;
}

}  // namespace http
