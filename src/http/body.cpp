#include "http/body.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/file.hpp"

namespace http {

namespace {

// Text that follows text joins it, so that an answer written in many pieces stays one part.
template <class Text>
void appendText(std::vector<Body::Part>& parts, Text&& text) {
  if (text.empty()) {
    return;
  }
  if (!parts.empty()) {
    if (auto* last = std::get_if<std::string>(&parts.back())) {
      last->append(text);
      return;
    }
  }
  parts.emplace_back(std::string(std::forward<Text>(text)));
}

}  // namespace

void Body::write(std::string_view text) {
  appendText(parts_, text);
}

void Body::write(std::string&& text) {
  appendText(parts_, std::move(text));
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
