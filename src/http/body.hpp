#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/file.hpp"
#include "base/result.hpp"

namespace lupre::http {

// Where a served file was opened and what it was then, so that an answer that waits long for
// its reader can let the file go and open it again: only while it is still the same file (the
// same size and last change), so that the answer's bytes stay those it started with.
struct FileOrigin {
  std::string path;
  std::uint64_t size = 0;
  timespec modified{};
};

// A stretch of an open file that is sent as part of a body, read only while it is sent. The
// file is closed when the last answer that streams from it is gone, or when the answer lets it
// go (releaseFiles) while it waits; with an origin it is opened again when it is read.
struct FileSpan {
  FileSpan(std::shared_ptr<const base::File> file, std::uint64_t offset, std::uint64_t length,
           std::shared_ptr<const FileOrigin> origin = nullptr)
      : file(std::move(file)), offset(offset), length(length), origin(std::move(origin)) {}

  std::shared_ptr<const base::File> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::shared_ptr<const FileOrigin> origin;  // null: the file is held until the answer is gone
};

// The open file of `span`: its own, else the file of its origin opened again; the error says
// why it cannot be opened, or that it is no longer the file it was.
base::Result<std::shared_ptr<const base::File>> openFileOf(const FileSpan& span);

// The error of a file operation `what` that failed with `code`, as a text.
base::Error fileError(std::string_view what, const std::error_code& code);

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
  // Closes the files of the stretches that have an origin to open them again by.
  void releaseFiles();
  // Whether some stretch has such an origin, so that releaseFiles has a file to close.
  bool hasReleasableFiles() const;

  std::uint64_t size() const;
  bool empty() const { return size() == 0; }
  // The memory the body holds itself, its files aside: its texts and its list of parts.
  std::size_t heldBytes() const;
  // The leading text of the body, at most `limit` bytes; stops at the first file stretch.
  std::string_view leadingText(std::size_t limit) const;
  // The whole body as one text, reading file stretches; throws std::runtime_error when a
  // file cannot be read. Meant for tests and for bodies known to be small.
  std::string text() const;

  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

}  // namespace lupre::http
