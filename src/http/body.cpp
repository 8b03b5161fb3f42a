#include "http/body.hpp"

#include <cerrno>
#include <system_error>

#include "base/file.hpp"

namespace http {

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
    const FileResult<std::size_t> read =
        readUpTo(span.file->native(), all.data() + start, span.length, span.offset);
    if (!read.ok()) {
      throw std::system_error(read.error(), "read body file");
    }
    if (read.value() < span.length) {
      throw std::system_error(EIO, std::generic_category(), "read body file");
    }
  }
  return all;
}

}  // namespace http
