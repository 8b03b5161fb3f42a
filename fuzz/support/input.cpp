/*
 * Turns raw fuzzer bytes into what the targets work on: views of lines, or a request whose text is
 * copied line by line before the target is parsed. A broken invariant ends the process through
 * `require`.
 */
#include "support/input.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "protocol/request_target.hpp"

using namespace lupre;

namespace fuzz {

std::vector<std::string_view> splitLines(std::string_view input, std::size_t count) {
  std::vector<std::string_view> pieces;
  // Short input is padded with empty pieces, so a `count` of at least 1 gives exactly `count`: "a"
  // cut for 3 gives "a", "", "". Callers index on the strength of this. The pieces point into
  // `input`'s bytes.
  while (pieces.size() + 1 < count) {
    const std::size_t end = input.find('\n');
    pieces.push_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  pieces.push_back(input);
  return pieces;
}

namespace {

std::string_view withoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

http::Request requestFromText(std::string_view input) {
  http::Request request;
  std::size_t end = input.find('\n');
  const std::string_view first = withoutCarriageReturn(input.substr(0, end));
  const std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  if (space != std::string_view::npos) {
    request.target = first.substr(space + 1);
  }
  // `end` is the line feed closing the line just read, so skipping `end + 1` bytes stays in range.
  while (end != std::string_view::npos) {
    input.remove_prefix(end + 1);
    end = input.find('\n');
    const std::string_view line = withoutCarriageReturn(input.substr(0, end));
    if (line.empty()) {
      request.body = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
      break;
    }
    // A line without a colon becomes a name with an empty value.
    const std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) {
      value.remove_prefix(1);
    }
    request.headers.add(std::string(line.substr(0, colon)), std::string(value));
  }
  // A target the connections would refuse leaves the path empty; the handlers still get it.
  protocol::applyTarget(request);
  request.host = request.headers.get("Host");
  request.remoteAddr = "127.0.0.1:40000";
  return request;
}

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz
