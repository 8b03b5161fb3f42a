#pragma once

#include <string>
#include <string_view>

namespace lupre::protocol {

// The text of an answer that the protocol gives before any handler runs: the status and its
// reason phrase ("431 Request Header Fields Too Large"), then ": " and `detail` if given.
// Both protocols name a refusal with it. HTTP/1.x sends it as it stands, as the connection's
// last word before it closes; HTTP/2 answers just the stream, with the plain-text error answer
// of every handler, whose body ends in a line feed.
std::string refusalText(int status, std::string_view detail = {});

// The details of a head (431) and of a body (413) refused because the memory that requests in
// progress share has no room for them (see Limits::maxRequestMemory).
inline constexpr std::string_view headsTooMany = "too many large request heads at once";
inline constexpr std::string_view bodiesTooMany = "too many large request bodies at once";

}  // namespace lupre::protocol
