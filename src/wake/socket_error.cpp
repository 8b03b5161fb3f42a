/*
 * Nests three texts, each prefix bringing its own colon and blank; a failed write reads "write udp
 * A->B: write: reason", naming the call twice.
 */
#include "wake/socket_error.hpp"

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace lupre::wake {

base::Error makeSocketError(std::string_view operation, std::string_view addresses,
                            std::string_view call, const std::error_code& code) {
  return base::Error::wrap(
      fmt::format("{} udp {}: ", operation, addresses),
      base::Error::wrap(fmt::format("{}: ", call), base::Error(base::describeSystemError(code))));
}

}  // namespace lupre::wake
