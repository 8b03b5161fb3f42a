#include "files/preconditions.hpp"

#include "base/ascii.hpp"
#include "http/http_date.hpp"

namespace lupre::files {

namespace {

enum class Condition { none, holds, fails };

bool isUnknownTime(const timespec& modified) {
  return modified.tv_sec == 0 && modified.tv_nsec == 0;
}

bool isGetOrHead(const http::Request& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// Reads one entity tag ("x" or W/"x") from the start of `text`; false when there is none,
// else `text` is left after it.
bool skipEntityTag(std::string_view& text) {
  std::string_view rest = base::trimAsciiSpace(text);
  if (rest.starts_with("W/")) {
    rest.remove_prefix(2);
  }
  if (rest.size() < 2 || rest.front() != '"') {
    return false;
  }
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c == '"') {
      text = rest.substr(i + 1);
      return true;
    }
    if (c != 0x21 && (c < 0x23 || c == 0x7F)) {
      return false;
    }
  }
  return false;
}

// Whether a list of entity tags holds "*" before it ends or turns malformed. The resource
// has no tag of its own, so no listed tag matches it.
bool listHoldsStar(std::string_view list) {
  while (true) {
    list = base::trimAsciiSpace(list);
    if (list.empty()) {
      return false;
    }
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') {
      return true;
    }
    if (!skipEntityTag(list)) {
      return false;
    }
  }
}

// For If-Unmodified-Since and If-Modified-Since: whether the resource is unchanged since the
// date; `none` when there is no usable date.
Condition unchangedSince(std::string_view value, const timespec& modified) {
  if (value.empty() || isUnknownTime(modified)) {
    return Condition::none;
  }
  const auto date = http::parseHttpDate(value);
  if (!date) {
    return Condition::none;
  }
  return modified.tv_sec <= *date ? Condition::holds : Condition::fails;
}

Condition ifMatch(const http::Request& request) {
  const std::string_view value = request.headers.get("If-Match");
  if (value.empty()) {
    return Condition::none;
  }
  return listHoldsStar(value) ? Condition::holds : Condition::fails;
}

// `fails` means the client's copy matches: not modified.
Condition ifNoneMatch(const http::Request& request) {
  const std::string_view value = request.headers.get("If-None-Match");
  if (value.empty()) {
    return Condition::none;
  }
  return listHoldsStar(value) ? Condition::fails : Condition::holds;
}

// Whether a Range may be honoured: an entity tag never matches; a date must be the
// modification time to the second.
bool ifRangeAllows(const http::Request& request, const timespec& modified) {
  if (!isGetOrHead(request)) {
    return true;
  }
  std::string_view value = request.headers.get("If-Range");
  if (value.empty()) {
    return true;
  }
  if (skipEntityTag(value)) {
    return false;
  }
  const auto date = http::parseHttpDate(value);
  return date && *date == modified.tv_sec;
}

}  // namespace

Preconditions checkPreconditions(const http::Request& request, const timespec& modified) {
  Condition match = ifMatch(request);
  if (match == Condition::none) {
    match = unchangedSince(request.headers.get("If-Unmodified-Since"), modified);
  }
  if (match == Condition::fails) {
    return {Preconditions::Verdict::preconditionFailed, {}};
  }
  switch (ifNoneMatch(request)) {
    case Condition::fails:
      return {isGetOrHead(request) ? Preconditions::Verdict::notModified
                                   : Preconditions::Verdict::preconditionFailed,
              {}};
    case Condition::none:
      if (isNotModifiedSince(request, modified)) {
        return {Preconditions::Verdict::notModified, {}};
      }
      break;
    case Condition::holds:
      break;
  }
  const std::string_view range = request.headers.get("Range");
  if (range.empty() || !ifRangeAllows(request, modified)) {
    return {};
  }
  return {Preconditions::Verdict::serve, range};
}

bool isNotModifiedSince(const http::Request& request, const timespec& modified) {
  return isGetOrHead(request) &&
         unchangedSince(request.headers.get("If-Modified-Since"), modified) == Condition::holds;
}

void setLastModified(http::Response& response, const timespec& modified) {
  if (!isUnknownTime(modified)) {
    response.headers.set("Last-Modified", http::formatHttpDate(modified.tv_sec));
  }
}

void writeNotModified(http::Response& response) {
  response.headers.remove("Content-Type");
  response.headers.remove("Content-Length");
  response.headers.remove("Content-Encoding");
  response.status = 304;
  response.body.clear();
}

}  // namespace lupre::files
