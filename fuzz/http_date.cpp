// HTTP dates: whatever date is read, its IMF-fixdate form reads back to the same instant.
#include "http/http_date.hpp"

#include "support/input.hpp"

using namespace lupre;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::time_t> when = http::parseHttpDate(fuzz::bytesOf(data, size));
  if (when) {
    const std::string formatted = http::formatHttpDate(*when);
    fuzz::require(http::parseHttpDate(formatted) == when, "formatted date does not read back");
  }
  return 0;
}
