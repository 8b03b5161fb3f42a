/*
 * Turns a comma-separated text into a list of networks and tests whether a peer's address falls in
 * one of them. parseTrustedProxies hands the items to parseItem one by one and stops at the first
 * error, so a list is taken whole or not at all. Parsing and lookup both pass addresses through
 * unmapped, so an entry and a peer are compared in the same family. Parsing keeps only networks
 * without bits beyond the prefix, which contains relies on when it compares a masked peer for
 * equality.
 */
#include "http/trusted_proxies.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string>

#include "http/ip_address.hpp"
#include "text/quote.hpp"
#include "text/white_space.hpp"

namespace lupre::http {

namespace ip = boost::asio::ip;

namespace {

base::Error faultyItem(std::string_view item, std::string_view reason) {
  return base::Error(text::quote(item) + ": " + std::string(reason));
}

// An IPv4-mapped address as the IPv4 address it maps; any other address as it is.
ip::address unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

// "address" or "address/prefix", already trimmed.
base::Result<TrustedProxies::Network> parseItem(std::string_view item) {
  if (item.empty()) {
    return faultyItem(item, "empty item");
  }
  const std::size_t slash = item.find('/');
  const std::optional<ip::address> parsed = parseIpAddress(item.substr(0, slash));
  if (!parsed) {
    return faultyItem(item, "not an IP address");
  }
  const ip::address address = unmapped(*parsed);
  const unsigned bits = address.is_v4() ? 32 : 128;
  unsigned prefix = bits;
  if (slash != std::string_view::npos) {
    std::string_view length = item.substr(slash + 1);
    // A prefix of an IPv4-mapped range counts within the IPv4 address.
    const unsigned mappedBits = parsed->is_v6() && address.is_v4() ? 96 : 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    // from_chars stops at the first non-digit, so the end check is what refuses "24x"; the upper
    // bound also keeps the later casts to unsigned short lossless.
    if (length.empty() || error != std::errc{} || end != length.data() + length.size() ||
        prefix < mappedBits || prefix > bits + mappedBits) {
      return faultyItem(
          item, fmt::format("prefix not a number from {} to {}", mappedBits, bits + mappedBits));
    }
    prefix -= mappedBits;
  }
  TrustedProxies::Network network =
      address.is_v4() ? TrustedProxies::Network(
                            ip::network_v4(address.to_v4(), static_cast<unsigned short>(prefix)))
                      : TrustedProxies::Network(
                            ip::network_v6(address.to_v6(), static_cast<unsigned short>(prefix)));
  const bool canonical =
      std::visit([](const auto& range) { return range == range.canonical(); }, network);
  if (!canonical) {
    return faultyItem(item, "bits set beyond the prefix");
  }
  return network;
}

}  // namespace

bool TrustedProxies::contains(const ip::address& peer) const {
  const ip::address address = unmapped(peer);
  for (const Network& network : networks_) {
    if (const auto* v4 = std::get_if<ip::network_v4>(&network); v4 && address.is_v4()) {
      if (ip::network_v4(address.to_v4(), v4->prefix_length()).canonical() == *v4) {
        return true;
      }
    }
    if (const auto* v6 = std::get_if<ip::network_v6>(&network); v6 && address.is_v6()) {
      ip::address_v6 bare = address.to_v6();
      // Asio's address equality includes the scope id, and parsed entries carry none, so a
      // link-local peer that arrives with its interface's scope would otherwise miss an entry such
      // as fe80::/10.
      bare.scope_id(0);
      if (ip::network_v6(bare, v6->prefix_length()).canonical() == *v6) {
        return true;
      }
    }
  }
  return false;
}

base::Result<TrustedProxies> parseTrustedProxies(std::string_view text) {
  std::vector<TrustedProxies::Network> networks;
  if (text.empty()) {
    return TrustedProxies();
  }
  for (const std::string_view item : text::commaSeparatedItems(text)) {
    if (networks.size() == maxTrustedProxies) {
      return faultyItem(item, fmt::format("more than {} items", maxTrustedProxies));
    }
    base::Result<TrustedProxies::Network> network = parseItem(item);
    if (!network.ok()) {
      return std::move(network).error();
    }
    networks.push_back(std::move(network).value());
  }
  return TrustedProxies(std::move(networks));
}

}  // namespace lupre::http
