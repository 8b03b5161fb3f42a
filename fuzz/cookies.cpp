// Cookie lookup: the first line names the cookie, the rest is a request given as text (see
// support/input.hpp) whose Cookie fields are searched.
#include "http/cookies.hpp"

#include <algorithm>

#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::splitLines(fuzz::bytesOf(data, size), 2);
  const lupre::http::Request request = fuzz::requestFromText(lines[1]);
  const std::optional<std::string> value = lupre::http::findCookie(request, lines[0]);
  if (value) {
    // A value as a browser may send it back: visible ASCII and spaces, no quote, ";" or "\".
    fuzz::require(std::all_of(value->begin(), value->end(),
                              [](char c) {
                                return c >= 0x20 && c < 0x7F && c != '"' && c != ';' && c != '\\';
                              }),
                  "cookie value holds a byte a cookie value cannot");
  }
  return 0;
}
