#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/result.hpp"
#include "http/body.hpp"

namespace lupre::http {

// Reads a body front to back while it is sent, one piece at a time; file stretches are read
// from the disk only now, so a large file never sits whole in memory.
class BodyCursor {
 public:
  explicit BodyCursor(const Body& body) : body_(body) {}

  bool done() const { return part_ >= body_.parts().size(); }
  // Copies up to `max` bytes from the current position into `out` and says how many (0 only
  // when done); the error says why a file cannot be read, or has shrunk since, or changed after
  // it was let go.
  base::Result<std::size_t> read(char* out, std::size_t max);
  // Lets go of the file being read; the next read opens it again (with the body's own
  // releaseFiles, while the answer waits for its reader).
  void releaseFile() { file_.reset(); }

 private:
  base::Result<const base::File*> fileFor(const FileSpan& span);

  const Body& body_;
  std::size_t part_ = 0;
  std::uint64_t offset_ = 0;  // within the current part
  // The file being read, and the origin it was opened by again (null: the span's own file).
  std::shared_ptr<const base::File> file_;
  const FileOrigin* fileOrigin_ = nullptr;
};

}  // namespace lupre::http
