// Content-Type values: the type found is lower case and has no parameter or white space left.
#include "http/media_type.hpp"

#include <algorithm>

#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const lupre::http::MediaTypeReading reading =
      lupre::http::readMediaType(fuzz::bytesOf(data, size));
  fuzz::require(std::none_of(reading.type.begin(), reading.type.end(),
                             [](char c) {
                               return (c >= 'A' && c <= 'Z') || c == ';' || c == ' ' || c == '\t' ||
                                      c == '"';
                             }),
                "media type not lower case or not bare");
  return 0;
}
