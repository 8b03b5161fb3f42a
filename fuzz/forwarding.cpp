// The forwarding fields of a request given as text (see support/input.hpp), as a trusted proxy
// would pass them on. Whatever they hold, a client named is "unknown", an obfuscated name or an
// address in the form the service writes, which reads back as that address; a host named is
// an authority without user information or path.
#include "http/forwarding.hpp"

#include "http/ip_address.hpp"
#include "support/input.hpp"

namespace {

const lupre::http::TrustedProxies proxies =
    lupre::http::parseTrustedProxies("10.0.0.0/8, 2001:db8:f::/48").value();

bool isWrittenAddress(const std::string& client) {
  if (client.size() > 2 && client.front() == '[' && client.back() == ']') {
    const auto address = lupre::http::parseIpAddress(client.substr(1, client.size() - 2));
    return address && address->is_v6() && !address->to_v6().is_v4_mapped() &&
           "[" + address->to_string() + "]" == client;
  }
  const auto address = lupre::http::parseIpAddress(client);
  return address && address->is_v4() && address->to_string() == client;
}

bool isObfuscated(const std::string& client) {
  return client.size() > 1 && client.front() == '_' &&
         client.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-", 1) ==
             std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const lupre::http::Request request = fuzz::requestFromText(fuzz::bytesOf(data, size));
  const lupre::http::Forwarding forwarding = lupre::http::readForwarding(request.headers, proxies);
  if (forwarding.client) {
    const std::string& client = *forwarding.client;
    fuzz::require(client == "unknown" || isObfuscated(client) || isWrittenAddress(client),
                  "a client that is neither unknown, obfuscated nor a written address");
  }
  if (forwarding.host) {
    fuzz::require(
        !forwarding.host->empty() && forwarding.host->find_first_of("@/?# ") == std::string::npos,
        "a host with user information or a path");
  }
  return 0;
}
