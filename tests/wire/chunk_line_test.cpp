// What of a chunked body the parser is handed at a chunk line: whole lines only, the last one
// with its trailers, and neither beyond its limit.
#include "protocol/chunk_line.hpp"

#include <gtest/gtest.h>

#include "protocol/limits.hpp"

using namespace lupre;

namespace {

using protocol::ChunkLine;
using Verdict = ChunkLine::Verdict;

TEST(ChunkLine, HandsOverWholeLinesOnly) {
  const protocol::Limits limits;
  const std::string longLine = "1;" + std::string(limits.maxChunkLineSize, 'e');
  const std::string longTrailers = "0\r\nX: " + std::string(limits.maxHeaderSize, 't');
  struct Case {
    std::string input;
    bool afterChunk;
    Verdict verdict;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"", false, Verdict::wait, 0},
      {"1a", false, Verdict::wait, 0},
      {"1a\r", false, Verdict::wait, 0},
      {"1a\r\nabc", false, Verdict::ready, 4},
      {"1a;name=value\r\n", false, Verdict::ready, 15},
      {"\r\n", true, Verdict::wait, 0},
      {"\r\n3\r\nabc", true, Verdict::ready, 5},
      // A line that is no number still goes over whole: the parser refuses it.
      {"zz\r\n", false, Verdict::ready, 4},
      // The last chunk waits for the empty line that ends its trailers.
      {"0\r\n", false, Verdict::wait, 0},
      {"0\r\n\r", false, Verdict::wait, 0},
      {"0\r\n\r\nGET", false, Verdict::ready, 5},
      {"\r\n000;x\r\nX: 1\r\n", true, Verdict::wait, 0},
      {"\r\n000;x\r\nX: 1\r\n\r\n", true, Verdict::ready, 17},
      // Limits, whether the line or the trailers end or not.
      {longLine.substr(0, limits.maxChunkLineSize), false, Verdict::wait, 0},
      {longLine, false, Verdict::lineTooLong, 0},
      {longLine + "\r\n", false, Verdict::lineTooLong, 0},
      {longTrailers, false, Verdict::trailersTooLarge, 0},
      {longTrailers + "\r\n\r\n", false, Verdict::trailersTooLarge, 0},
  };
  for (const Case& c : cases) {
    const ChunkLine line = protocol::findChunkLine(c.input, c.afterChunk, limits);
    EXPECT_EQ(line.verdict, c.verdict) << c.input.substr(0, 40);
    EXPECT_EQ(line.bytes, c.bytes) << c.input.substr(0, 40);
  }
}

}  // namespace
