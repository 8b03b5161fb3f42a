// URL normalisation: the result is made of unreserved and reserved characters (not ' ( ))
// and valid escapes only, and decodes to what the input decodes to when its malformed "%" are
// taken as plain bytes.
#include "text/url_normalise.hpp"

#include "support/input.hpp"
#include "text/hex.hpp"

using namespace lupre;

namespace {

bool isAllowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~!#$&*+,/:;=?@[]%").find(c) != std::string_view::npos;
}

// Decodes each valid %XX escape; every other byte, a "%" included, stands for itself.
std::string decodeLeniently(std::string_view url) {
  std::string decoded;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && text::hexDigitValue(url[i + 1]) >= 0 &&
        text::hexDigitValue(url[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(text::hexDigitValue(url[i + 1]) * 16 + text::hexDigitValue(url[i + 2]));
      i += 2;
    } else {
      decoded += url[i];
    }
  }
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url = fuzz::bytesOf(data, size);
  std::string normalised;
  text::appendNormalisedUrl(normalised, url);
  for (std::size_t i = 0; i < normalised.size(); ++i) {
    fuzz::require(isAllowed(normalised[i]), "byte left unescaped");
    fuzz::require(normalised[i] != '%' ||
                      (i + 2 < normalised.size() && text::hexDigitValue(normalised[i + 1]) >= 0 &&
                       text::hexDigitValue(normalised[i + 2]) >= 0),
                  "malformed escape left");
  }
  fuzz::require(decodeLeniently(normalised) == decodeLeniently(url),
                "normalised URL does not decode to the input");
  return 0;
}
