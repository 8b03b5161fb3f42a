/*
 * Turns MAC text into octets by letting a separator's position pick one of two parsers, each of
 * which fixes the octet count from the text's length before it reads a digit. The parsers answer
 * only with octets or nullopt; the public function at the end turns nullopt into the error text.
 * Nothing is trimmed or skipped, so a stray byte anywhere refuses the whole text.
 */
#include "registry/mac_address.hpp"

#include <optional>
#include <string>

#include "text/hex.hpp"

namespace lupre::registry {

namespace {

// The octet written as two hexadecimal digits at `at`, the first one holding the high bits.
std::optional<std::uint8_t> readOctet(std::string_view text, std::size_t at) {
  // Reads two bytes without a bounds check: the callers' length checks must come first.
  const int high = text::hexDigitValue(text[at]);
  const int low = text::hexDigitValue(text[at + 1]);
  if (high < 0 || low < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(high << 4 | low);
}

bool isOctetCount(std::size_t count) {
  return count == 6 || count == 8 || count == 20;
}

// "00:11:22:33:44:55" or "00-11-22-33-44-55", the third byte naming the separator.
std::optional<MACAddress> parsePairForm(std::string_view text) {
  const char separator = text[2];
  if ((text.size() + 1) % 3 != 0) {
    return std::nullopt;
  }
  // One separator fewer than octets: 17 bytes give 18 / 3 = 6.
  const std::size_t count = (text.size() + 1) / 3;
  if (!isOctetCount(count)) {
    return std::nullopt;
  }
  MACAddress address;
  address.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto octet = readOctet(text, 3 * i);
    // The last octet has no separator after it; there 3 * i + 2 equals the text's size, so the
    // index test must come first.
    if (!octet || (i + 1 < count && text[3 * i + 2] != separator)) {
      return std::nullopt;
    }
    address.push_back(*octet);
  }
  return address;
}

// "0011.2233.4455": groups of four digits, two octets each.
std::optional<MACAddress> parseQuadForm(std::string_view text) {
  if ((text.size() + 1) % 5 != 0) {
    return std::nullopt;
  }
  // 14 bytes make 15 / 5 = 3 groups, so 6 octets; 19 bytes make 8.
  const std::size_t count = 2 * (text.size() + 1) / 5;
  if (!isOctetCount(count)) {
    return std::nullopt;
  }
  const std::size_t groups = count / 2;
  MACAddress address;
  address.reserve(count);
  for (std::size_t j = 0; j < groups; ++j) {
    const auto first = readOctet(text, 5 * j);
    const auto second = readOctet(text, 5 * j + 2);
    if (!first || !second || (j + 1 < groups && text[5 * j + 4] != '.')) {
      return std::nullopt;
    }
    address.push_back(*first);
    address.push_back(*second);
  }
  return address;
}

std::optional<MACAddress> parseEitherForm(std::string_view text) {
  // The shortest accepted text, six octets in quad form, has 14 bytes.
  if (text.size() < 14) {
    return std::nullopt;
  }
  // The length check above keeps both this index and text[4] within the text.
  if (text[2] == ':' || text[2] == '-') {
    return parsePairForm(text);
  }
  if (text[4] == '.') {
    return parseQuadForm(text);
  }
  return std::nullopt;
}

}  // namespace

base::Result<MACAddress> parseMACAddress(std::string_view text) {
  if (auto address = parseEitherForm(text)) {
    return std::move(*address);
  }
  if (text.empty()) {
    return base::Error("invalid MAC address");
  }
  return base::Error("address " + std::string(text) + ": invalid MAC address");
}

}  // namespace lupre::registry
