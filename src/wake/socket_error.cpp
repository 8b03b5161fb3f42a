#include "wake/socket_error.hpp"

#include <fmt/format.h>

#include "base/os_error.hpp"

Error makeSocketError(std::string_view operation, std::string_view addresses, std::string_view call,
                      const std::error_code& code) {
  return Error::wrap(fmt::format("{} udp {}: ", operation, addresses),
                     Error::wrap(fmt::format("{}: ", call), Error(describeSystemError(code))));
}
