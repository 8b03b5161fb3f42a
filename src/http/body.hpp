#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/file.hpp"

namespace http {

// A stretch of an open file that is sent as part of a body, read only while it is sent. The
// file is closed when the last answer that streams from it is gone.
struct FileSpan {
  std::shared_ptr<const File> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The body of an answer: text written by the handler, and stretches of files that are
// streamed from the disk as the answer is sent, so that a large file is never held whole.
class Body {
 public:
  using Part = std::variant<std::string, FileSpan>;

  void write(std::string_view text);
  void write(std::string&& text);
  void write(const char* text) { write(std::string_view(text)); }
  void writeFile(FileSpan span);
  void clear() { parts_.clear(); }

  std::uint64_t size() const;
  bool empty() const { return size() == 0; }
  // The leading text of the body, at most `limit` bytes; stops at the first file stretch.
  std::string_view leadingText(std::size_t limit) const;
  // The whole body as one text, reading file stretches; throws std::system_error when a
  // file cannot be read. Meant for tests and for bodies known to be small.
  std::string text() const;

  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

}  // namespace http
