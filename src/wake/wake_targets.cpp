#include "wake/wake_targets.hpp"

#include <fmt/format.h>

#include <boost/url/ipv4_address.hpp>
#include <charconv>

#include "text/quote.hpp"
#include "text/white_space.hpp"

namespace lupre::wake {

namespace {

constexpr base::DatagramTarget limitedBroadcast{0xFFFF'FFFFU, 9};

base::Error faultyItem(std::string_view item, std::string_view reason) {
  return base::Error(text::quote(item) + ": " + std::string(reason));
}

// "address" or "address:port", already trimmed.
base::Result<base::DatagramTarget> parseTarget(std::string_view item) {
  if (item.empty()) {
    return faultyItem(item, "empty item");
  }
  // Without a colon this is npos, and the address is then read from the whole item.
  const std::size_t colon = item.find(':');
  // Boost.URL reads the dotted form strictly: four decimal numbers up to 255, no leading zero,
  // nothing around them, the same on every platform (inet_pton's leniency differs).
  const auto address = boost::urls::parse_ipv4_address(item.substr(0, colon));
  if (!address) {
    return faultyItem(item, "not an IPv4 address");
  }
  base::DatagramTarget target{address->to_uint(), limitedBroadcast.port};
  if (colon != std::string_view::npos) {
    const std::string_view port = item.substr(colon + 1);
    unsigned number = 0;
    const auto [end, failed] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is no digit, so the end check refuses "9x". The
    // number is wider than a port, so 70000 is seen and refused before the cast could cut it down.
    if (port.empty() || failed != std::errc{} || end != port.data() + port.size() || number < 1 ||
        number > 65535) {
      return faultyItem(item, "port not a number from 1 to 65535");
    }
    target.port = static_cast<std::uint16_t>(number);
  }
  return target;
}

}  // namespace

std::span<const base::DatagramTarget> defaultWakeTargets() {
  // Static, so the returned span stays valid after the call.
  static constexpr base::DatagramTarget targets[] = {limitedBroadcast};
  return targets;
}

base::Result<WakeTargets> parseWakeTargets(std::string_view text) {
  if (text.empty()) {
    const auto defaults = defaultWakeTargets();
    return WakeTargets(defaults.begin(), defaults.end());
  }
  WakeTargets targets;
  for (const std::string_view item : text::commaSeparatedItems(text)) {
    if (targets.size() == maxWakeTargets) {
      return faultyItem(item, fmt::format("more than {} targets", maxWakeTargets));
    }
    base::Result<base::DatagramTarget> target = parseTarget(item);
    if (!target.ok()) {
      return std::move(target).error();
    }
    targets.push_back(target.value());
  }
  return targets;
}

std::string describeWakeTarget(const base::DatagramTarget& target) {
  // The first octet is the highest byte: 0xC0A814FF reads 192.168.20.255.
  return fmt::format("{}.{}.{}.{}:{}", target.address >> 24U, (target.address >> 16U) & 0xFFU,
                     (target.address >> 8U) & 0xFFU, target.address & 0xFFU, target.port);
}

std::string describeWakeTargets(std::span<const base::DatagramTarget> targets) {
  std::string described;
  for (const base::DatagramTarget& target : targets) {
    if (!described.empty()) {
      described += ", ";
    }
    described += describeWakeTarget(target);
  }
  return described;
}

}  // namespace lupre::wake
