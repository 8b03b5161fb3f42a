// Percent-decoding of URL parts: the first byte says whether "+" is a space. Without that, it
// agrees with the path decoder; a decoded part escaped again decodes back to itself.
#include "http/percent_decoding.hpp"

#include "http/url_path.hpp"
#include "support/input.hpp"

using namespace lupre;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool plusIsSpace = (data[0] & 1) != 0;
  const std::string_view encoded = fuzz::bytesOf(data + 1, size - 1);
  const std::optional<std::string> decoded = http::decodePercent(encoded, plusIsSpace);
  if (!plusIsSpace) {
    fuzz::require(decoded == http::unescapePath(encoded), "decoders disagree");
  }
  if (decoded) {
    fuzz::require(http::decodePercent(http::escapePath(*decoded), false) == decoded,
                  "escaped text does not decode back");
  }
  return 0;
}
