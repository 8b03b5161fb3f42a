#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/limits.hpp"

namespace lupre::protocol {

// What a parser that stands at the start of a chunk line may be handed of `input`: nothing
// until the whole line is there, and for the last chunk ("0") not before the trailer fields up
// to the empty line that ends them. Whole lines keep the parser from buffering without bound
// (its limits do not reach chunk lines and trailers) and from a split last line, which
// Boost.Beast 1.81 asserts against. `afterChunk`: the input still starts with the line end
// of the chunk data before it.
struct ChunkLine {
  enum class Verdict { wait, ready, lineTooLong, trailersTooLarge };
  Verdict verdict = Verdict::wait;
  std::size_t bytes = 0;  // how much to hand over, when ready
};
ChunkLine findChunkLine(std::string_view input, bool afterChunk, const Limits& limits);

}  // namespace lupre::protocol
