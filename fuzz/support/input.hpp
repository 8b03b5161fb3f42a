#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first `count - 1` line feeds; the last piece keeps the rest, line feeds
// and all. Seed files stay readable that way, one field a line.
std::vector<std::string_view> splitLines(std::string_view input, std::size_t count);

// A request from text shaped like an HTTP/1.1 head, read leniently so that the fuzzer spends its
// time in the code under test rather than in a parser: "METHOD TARGET" on the first line, then
// "Name: value" lines up to an empty line, then the body. The target fills path and query
// through the service's own target parser when it can; Host fills host.
lupre::http::Request requestFromText(std::string_view input);

// Stops the run with a message when an invariant does not hold; libFuzzer keeps the input.
void require(bool holds, const char* what);

}  // namespace fuzz
