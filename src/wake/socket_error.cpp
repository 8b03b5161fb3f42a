#include "wake/socket_error.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include "base/os_error.hpp"

std::string formatEndpoint(const sockaddr_in& endpoint) {
  char address[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &endpoint.sin_addr, address, sizeof address);
  return fmt::format("{}:{}", address, ntohs(endpoint.sin_port));
}

Error makeSocketError(std::string_view operation, std::string_view addresses, std::string_view call,
                      int errorNumber) {
  return Error::wrap(fmt::format("{} udp {}: ", operation, addresses),
                     Error::wrap(fmt::format("{}: ", call), Error(describeErrno(errorNumber))));
}
