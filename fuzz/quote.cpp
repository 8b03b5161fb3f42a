// Quoting for logs and error texts (%q): the result is valid UTF-8 between two quotes, holds no
// control byte and no unescaped quote, and reads back to the exact input bytes.
#include "text/quote.hpp"

#include <optional>

#include "support/decoders.hpp"
#include "support/input.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

using namespace lupre;

namespace {

// The value of `digits` hexadecimal digits at `at`, or nullopt.
std::optional<char32_t> hexNumber(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) {
    return std::nullopt;
  }
  // Eight digits, the most a caller asks for, fill 32 bits exactly, so the value cannot overflow.
  char32_t value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const int digit = text::hexDigitValue(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

std::optional<std::string> unquote(std::string_view quoted) {
  // A lone quote both starts and ends the text; without the size test, size() - 2 would wrap
  // around below.
  if (quoted.size() < 2 || !quoted.starts_with('"') || !quoted.ends_with('"')) {
    return std::nullopt;
  }
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control bytes.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return std::nullopt;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == inner.size()) {
      return std::nullopt;
    }
    const char kind = inner[i];
    // The two strings run in parallel: "n" is at index 5 of the first, and the newline at index 5
    // of the second.
    const std::string_view shortEscapes = "\"\\abfnrtv";
    const std::string_view shortValues = "\"\\\a\b\f\n\r\t\v";
    if (const std::size_t found = shortEscapes.find(kind); found != std::string_view::npos) {
      text += shortValues[found];
      continue;
    }
    // Any other letter gets 0 digits, which leaves number empty and refuses the text.
    const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    const std::optional<char32_t> number =
        digits == 0 ? std::nullopt : hexNumber(inner, i + 1, digits);
    if (!number) {
      return std::nullopt;
    }
    if (kind == 'x') {
      text += static_cast<char>(*number);
    } else {
      text::appendUtf8(text, *number);
    }
    // Stops on the last digit, since the loop's own ++i steps past it.
    i += digits;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = fuzz::bytesOf(data, size);
  const std::string quoted = text::quote(value);
  fuzz::require(text::isValidUtf8(quoted), "quoted text not valid UTF-8");
  // An empty optional equals no string, so text that unquote refuses fails here too.
  fuzz::require(unquote(quoted) == value, "quoted text does not read back");
  return 0;
}
