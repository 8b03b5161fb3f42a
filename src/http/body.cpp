#include "http/body.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/file.hpp"

namespace lupre::http {

namespace {

// Text that follows text joins it, so that an answer written in many pieces stays one part.
template <class Text>
void appendText(std::vector<Body::Part>& parts, Text&& text) {
  // No empty text becomes a part, so a part in the list has at least one byte to read.
  if (text.empty()) {
    return;
  }
  if (!parts.empty()) {
    if (auto* last = std::get_if<std::string>(&parts.back())) {
      last->append(text);
      return;
    }
  }
  // Only here can a moved string be taken over whole; text that joins an earlier part is copied.
  parts.emplace_back(std::string(std::forward<Text>(text)));
}

}  // namespace

base::Error fileError(std::string_view what, const std::error_code& code) {
  return base::Error(std::string(what) + ": " + code.message());
}

base::Result<std::shared_ptr<const base::File>> openFileOf(const FileSpan& span) {
  if (span.file != nullptr || span.origin == nullptr) {
    return span.file;
  }
  const FileOrigin& origin = *span.origin;
  base::FileResult<base::File> opened = base::File::openForServing(origin.path);
  if (!opened.ok()) {
    return fileError("open file again", opened.error());
  }
  const base::FileResult<base::FileInfo> info = opened.value().info();
  if (!info.ok()) {
    return fileError("open file again", info.error());
  }
  const base::FileInfo& now = info.value();
  if (now.kind != base::FileInfo::Kind::regular || now.size != origin.size ||
      now.modified.tv_sec != origin.modified.tv_sec ||
      now.modified.tv_nsec != origin.modified.tv_nsec) {
    return fileError("file changed while it was sent", std::make_error_code(std::errc::io_error));
  }
  return std::make_shared<const base::File>(std::move(opened).value());
}

void Body::write(std::string_view text) {
  appendText(parts_, text);
}

void Body::write(std::string&& text) {
  appendText(parts_, std::move(text));
}

void Body::writeFile(FileSpan span) {
  // A stretch of length 0 is dropped, because BodyCursor would read 0 bytes from it and report an
  // input error.
  if (span.length > 0) {
    parts_.emplace_back(std::move(span));
  }
}

void Body::releaseFiles() {
  for (Part& part : parts_) {
    if (auto* span = std::get_if<FileSpan>(&part); span != nullptr && span->origin != nullptr) {
      // This gives up the span's share only; the file closes once other holders, such as a cursor,
      // have let go too.
      span->file.reset();
    }
  }
}

// Looks at the origin and not at the open file, so the result stays true after a release.
bool Body::hasReleasableFiles() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Part& part) {
    const auto* span = std::get_if<FileSpan>(&part);
    return span != nullptr && span->origin != nullptr;
  });
}

std::size_t Body::heldBytes() const {
  // Capacities count rather than sizes, since reserved but unused memory is held as well.
  std::size_t held = parts_.capacity() * sizeof(Part);
  for (const Part& part : parts_) {
    if (const auto* text = std::get_if<std::string>(&part)) {
      held += text->capacity();
    }
  }
  return held;
}

std::uint64_t Body::size() const {
  std::uint64_t total = 0;
  for (const Part& part : parts_) {
    if (const auto* text = std::get_if<std::string>(&part)) {
      total += text->size();
    } else {
      total += std::get<FileSpan>(part).length;
    }
  }
  return total;
}

std::string_view Body::leadingText(std::size_t limit) const {
  if (parts_.empty()) {
    return {};
  }
  const auto* text = std::get_if<std::string>(&parts_.front());
  if (text == nullptr) {
    return {};
  }
  // The first part is enough, because write joins texts that follow each other. The view is valid
  // only until the body changes.
  return std::string_view(*text).substr(0, limit);
}

std::string Body::text() const {
  std::string all;
  for (const Part& part : parts_) {
    if (const auto* text = std::get_if<std::string>(&part)) {
      all += *text;
      continue;
    }
    const FileSpan& span = std::get<FileSpan>(part);
    const std::size_t start = all.size();
    all.resize(start + span.length);
    const base::Result<std::shared_ptr<const base::File>> file = openFileOf(span);
    if (!file.ok()) {
      throw std::runtime_error(file.error().text());
    }
    const base::FileResult<std::size_t> read =
        base::readUpTo(file.value()->native(), all.data() + start, span.length, span.offset);
    if (!read.ok()) {
      throw std::system_error(read.error(), "read body file");
    }
    if (read.value() < span.length) {
      throw std::system_error(EIO, std::generic_category(), "read body file");
    }
  }
  return all;
}

}  // namespace lupre::http
