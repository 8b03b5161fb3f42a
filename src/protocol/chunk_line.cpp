#include "protocol/chunk_line.hpp"

namespace lupre::protocol {

namespace {

// "0", "000" or "0;ext": the last chunk. Anything that is no hex number goes to the parser,
// which refuses it.
bool isLastChunk(std::string_view line) {
  const std::size_t digits = line.find_first_not_of("0123456789abcdefABCDEF");
  const std::string_view size = line.substr(0, digits);
  return !size.empty() && size.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

ChunkLine findChunkLine(std::string_view input, bool afterChunk, const Limits& limits) {
  using Verdict = ChunkLine::Verdict;
  const std::size_t start = afterChunk ? 2 : 0;
  const std::size_t end = input.find("\r\n", start);
  if (end == std::string_view::npos) {
    const std::size_t length = input.size() > start ? input.size() - start : 0;
    return {length > limits.maxChunkLineSize ? Verdict::lineTooLong : Verdict::wait, 0};
  }
  if (end - start > limits.maxChunkLineSize) {
    return {Verdict::lineTooLong, 0};
  }
  if (!isLastChunk(input.substr(start, end - start))) {
    return {Verdict::ready, end + 2};
  }
  // The line's own end may be the first half of the empty line that ends the trailers.
  const std::size_t trailersEnd = input.find("\r\n\r\n", end);
  if (trailersEnd == std::string_view::npos) {
    return {input.size() - end > limits.maxHeaderSize ? Verdict::trailersTooLarge : Verdict::wait,
            0};
  }
  if (trailersEnd - end > limits.maxHeaderSize) {
    return {Verdict::trailersTooLarge, 0};
  }
  return {Verdict::ready, trailersEnd + 4};
}

}  // namespace lupre::protocol
