// Conditional requests: a request given as text (see support/input.hpp) against a file last
// modified at a fixed time. The Range still to honour is the request's own Range value.
#include "files/preconditions.hpp"

#include "support/input.hpp"

using namespace lupre;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const http::Request request = fuzz::requestFromText(fuzz::bytesOf(data, size));
  const timespec modified{1136214245, 500000000};  // Mon, 02 Jan 2006 15:04:05.5 GMT
  const files::Preconditions decided = files::checkPreconditions(request, modified);
  if (!decided.range.empty()) {
    const std::string* range = request.headers.find("Range");
    fuzz::require(range != nullptr && decided.range == *range,
                  "range to honour is not the request's Range");
  }
  (void)files::isNotModifiedSince(request, modified);
  return 0;
}
