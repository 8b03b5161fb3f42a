#include "http/body.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace http {

OpenFile::~OpenFile() {
  ::close(fd_);
}

void Body::write(std::string_view text) {
  if (text.empty()) {
    return;
  }
  if (!parts_.empty()) {
    if (auto* last = std::get_if<std::string>(&parts_.back())) {
      last->append(text);
      return;
    }
  }
  parts_.emplace_back(std::string(text));
}

void Body::write(std::string&& text) {
  if (text.empty()) {
    return;
  }
  if (!parts_.empty()) {
    if (auto* last = std::get_if<std::string>(&parts_.back())) {
      last->append(text);
      return;
    }
  }
  parts_.emplace_back(std::move(text));
}

void Body::writeFile(FileSpan span) {
  if (span.length > 0) {
    parts_.emplace_back(std::move(span));
  }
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
    std::uint64_t done = 0;
    while (done < span.length) {
      const ssize_t n = ::pread(span.file->fd(), all.data() + start + done, span.length - done,
                                static_cast<off_t>(span.offset + done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "read body file");
      }
      done += static_cast<std::uint64_t>(n);
    }
  }
  return all;
}

}  // namespace http
