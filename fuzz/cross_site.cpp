// The cross-site check over a request given as text (see support/input.hpp). A request without
// Sec-Fetch-Site, Origin and Referer always passes.
#include "access/cross_site.hpp"

#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const lupre::http::Request request = fuzz::requestFromText(fuzz::bytesOf(data, size));
  const bool crossSite = lupre::access::isCrossSite(request);
  fuzz::require(!crossSite || request.headers.has("Sec-Fetch-Site") ||
                    request.headers.has("Origin") || request.headers.has("Referer"),
                "refused without Sec-Fetch-Site, Origin or Referer");
  return 0;
}
