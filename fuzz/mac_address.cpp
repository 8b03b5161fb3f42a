// MAC texts: what is accepted has 6, 8 or 20 octets whose hexadecimal digits are exactly the
// text's, in order, with one kind of separator in the right places.
#include "registry/mac_address.hpp"

#include "support/input.hpp"
#include "text/hex.hpp"

using namespace lupre;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytesOf(data, size);
  const auto parsed = registry::parseMACAddress(text);
  if (!parsed.ok()) {
    fuzz::require(parsed.error().text().ends_with("invalid MAC address"), "unexpected error text");
    return 0;
  }
  const registry::MACAddress& octets = parsed.value();
  const std::size_t count = octets.size();
  fuzz::require(count == 6 || count == 8 || count == 20, "wrong octet count");
  // Groups of four digits cover two octets and a separator, less the last one: 6 octets give 6 / 2
  // * 5 - 1 = 14 characters, against 6 * 3 - 1 = 17 for pairs. The size test keeps text[4] in
  // range.
  const bool dotted = text.size() == count / 2 * 5 - 1 && text.size() > 4 && text[4] == '.';
  fuzz::require(dotted || text.size() == count * 3 - 1, "wrong text length");
  const std::size_t groupLength = dotted ? 4 : 2;
  const char separator = text[groupLength];
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Separators fall at 2, 5, 8 and so on for pairs, and at 4, 9 for dotted groups of a 6-octet
    // address.
    if ((i + 1) % (groupLength + 1) == 0) {
      fuzz::require(text[i] == separator, "separators differ");
    } else {
      digits += text[i];
    }
  }
  // The length check above leaves exactly two digits per octet, 17 - 5 = 12 for six octets in
  // pairs, so both indexes stay in range.
  for (std::size_t i = 0; i < count; ++i) {
    fuzz::require(text::hexDigitValue(digits[2 * i]) == octets[i] >> 4 &&
                      text::hexDigitValue(digits[2 * i + 1]) == (octets[i] & 0x0F),
                  "octet differs from its digits");
  }
  return 0;
}
