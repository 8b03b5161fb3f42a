#include "wake/socket_error.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <cctype>
#include <system_error>

std::string describeSystemError(int errorNumber) {
  // The C library starts its texts with a capital ("Network is unreachable"); inside a longer
  // error text they read in lower case. Acronyms ("RPC struct is bad") keep theirs.
  std::string reason = std::generic_category().message(errorNumber);
  const bool acronym = reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1]));
  if (!reason.empty() && !acronym) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

std::string formatEndpoint(const sockaddr_in& endpoint) {
  char address[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &endpoint.sin_addr, address, sizeof address);
  return fmt::format("{}:{}", address, ntohs(endpoint.sin_port));
}

Error makeSocketError(std::string_view operation, std::string_view addresses, std::string_view call,
                      int errorNumber) {
  return Error::wrap(
      fmt::format("{} udp {}: ", operation, addresses),
      Error::wrap(fmt::format("{}: ", call), Error(describeSystemError(errorNumber))));
}
