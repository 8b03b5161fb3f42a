#include "registry/mac_address.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

registry::MACAddress octetsOf(std::initializer_list<int> values) {
  registry::MACAddress octets;
  for (int value : values) {
    octets.push_back(static_cast<std::uint8_t>(value));
  }
  return octets;
}

// Twenty octets 0x00, 0x11, ... 0x13 written in the given form.
std::string twentyPairs(char separator) {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) {
      text += separator;
    }
    text += "0123456789abcdef"[i / 16];
    text += "0123456789ABCDEF"[i % 16];
  }
  return text;
}

std::string twentyQuads() {
  std::string text;
  for (int i = 0; i < 20; i += 2) {
    if (i > 0) {
      text += '.';
    }
    text += "0123456789abcdef"[i / 16];
    text += "0123456789abcdef"[i % 16];
    text += "0123456789ABCDEF"[(i + 1) / 16];
    text += "0123456789ABCDEF"[(i + 1) % 16];
  }
  return text;
}

registry::MACAddress firstTwentyOctets() {
  registry::MACAddress octets;
  for (int i = 0; i < 20; ++i) {
    octets.push_back(static_cast<std::uint8_t>(i));
  }
  return octets;
}

TEST(ParseMACAddress, AcceptsEveryShapeWithItsOctets) {
  const registry::MACAddress six = octetsOf({0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC});
  const registry::MACAddress eight = octetsOf({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  const std::pair<std::string, registry::MACAddress> cases[] = {
      {"00:11:22:AA:bb:Cc", six},
      {"00-11-22-aa-BB-cc", six},
      {"0011.22aa.bbcc", six},
      {"0011.22AA.BbcC", six},
      {"ff:FF:0a:A0:9f:F9", octetsOf({0xFF, 0xFF, 0x0A, 0xA0, 0x9F, 0xF9})},
      {"00:11:22:33:44:55:66:77", eight},
      {"00-11-22-33-44-55-66-77", eight},
      {"0011.2233.4455.6677", eight},
      {twentyPairs(':'), firstTwentyOctets()},
      {twentyPairs('-'), firstTwentyOctets()},
      {twentyQuads(), firstTwentyOctets()},
  };
  for (const auto& [text, octets] : cases) {
    const auto result = registry::parseMACAddress(text);
    ASSERT_TRUE(result.ok()) << text << ": " << result.error().text();
    EXPECT_EQ(result.value(), octets) << text;
  }
}

TEST(ParseMACAddress, RejectsEveryOtherText) {
  std::string twentyWithBadLastDigit = twentyPairs(':');
  twentyWithBadLastDigit.back() = 'g';
  std::string twentyWithMixedSeparator = twentyPairs(':');
  twentyWithMixedSeparator[56] = '-';
  const std::string cases[] = {
      "001122aabbcc",                   // bare digits: shorter than 14 bytes
      "0011223344556677",               // bare digits of 16 bytes: no separator where one belongs
      "0:1:2:3:4:5:6:7:8",              // groups of one digit
      "0:11:22:33:44:55",               // 16 bytes
      "00:11:22:33:44:55:66",           // seven groups
      "00:11:22:33:44:55:66:77:88:99",  // ten groups
      "00:11:22-33:44:55",              // a second separator
      "00-11-22-33-44:55",              // the last separator differs
      "00:11:22:33:44:55:",             // a trailing separator
      "00::1:22:33:44:55",              // a group of one digit with the right length
      "00:11:22:33:44.55",              // "." inside pair form
      "gg:11:22:33:44:55",              // not hexadecimal
      "00:11:22:33:44:5g",              // last digit not hexadecimal
      "00:11:22:33:44:+5",              // a sign is no digit
      " 00:11:22:33:44:55",             // leading blank
      "00:11:22:33:44:55 ",             // trailing blank
      "00:11:22:33:44:55\n",            // trailing line feed
      "00.11.22.33.44.55",              // neither third byte nor fifth byte fits
      "0011:2233:4455",                 // ":" between quads
      "0011-2233-4455",                 // "-" between quads
      "0011.2233.4455.",                // trailing "."
      "0011.2233.445",                  // short last quad: 13 bytes
      "0011.2233.44556",                // long last quad
      "0011.2233.4455.6677.8899",       // five quads: ten octets
      "0011.2233:4455",                 // a wrong separator after the first quad
      "0011.22x3.4455",                 // not hexadecimal inside a quad
      "00:1.2233.4455",                 // third byte ":" decides pair form, which fails
      twentyWithBadLastDigit,           // the fault sits in the last of twenty groups
      twentyWithMixedSeparator,         // the last separator of twenty differs
      std::string("00:11:22:33:44:55").insert(8, 1, '\0'),  // a NUL inside
  };
  for (const auto& text : cases) {
    const auto result = registry::parseMACAddress(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().text(), "address " + text + ": invalid MAC address");
  }
}

TEST(ParseMACAddress, EmptyTextHasNoAddressPrefix) {
  const auto result = registry::parseMACAddress("");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "invalid MAC address");
}

}  // namespace
