#include "text/json.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace lupre::text {

namespace {

enum class ByteClass : std::uint8_t { plain, escaped, nonAscii };

// Every byte's class, so that runs of plain bytes are found with one lookup per byte.
constexpr std::array<ByteClass, 256> classifyBytes() {
  std::array<ByteClass, 256> classes{};
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 0x20 || byte == '"' || byte == '\\' || byte == '<' || byte == '>' || byte == '&') {
      classes[byte] = ByteClass::escaped;
    } else if (byte >= 0x80) {
      classes[byte] = ByteClass::nonAscii;
    }
  }
  return classes;
}

constexpr std::array<ByteClass, 256> byteClasses = classifyBytes();

// Whether any of the eight bytes of `word` is not plain (below 0x20, from 0x80 up, or one of
// " \ < > &), tested all at once: most text has none, and this skips it eight bytes a time.
constexpr bool holdsNonPlainByte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highBits = 0x8080808080808080ULL;
  // A byte of `value` is zero exactly where this has a high bit (the test has no misses).
  auto anyZeroByte = [](std::uint64_t value) { return (value - ones) & ~value & highBits; };
  auto anyByteEqual = [&](unsigned char c) { return anyZeroByte(word ^ (ones * c)); };
  const std::uint64_t belowSpace = (word - ones * 0x20) & ~word & highBits;
  return ((word & highBits) | belowSpace | anyByteEqual('"') | anyByteEqual('\\') |
          anyByteEqual('<') | anyByteEqual('>') | anyByteEqual('&')) != 0;
}

// How many bytes from `start` on are plain, found a word at a time and then byte by byte.
std::size_t plainRun(std::string_view value, std::size_t start) {
  std::size_t i = start;
  while (i + 8 <= value.size()) {
    std::uint64_t word;
    std::memcpy(&word, value.data() + i, 8);
    if (holdsNonPlainByte(word)) {
      break;
    }
    i += 8;
  }
  while (i < value.size() &&
         byteClasses[static_cast<unsigned char>(value[i])] == ByteClass::plain) {
    ++i;
  }
  return i - start;
}

void appendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  out += "\\u00";
  appendHexByte(out, byte);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view value) {
  out += '"';
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    i += plainRun(value, i);
    if (i == value.size()) {
      break;
    }
    const auto byte = static_cast<unsigned char>(value[i]);
    const ByteClass byteClass = byteClasses[byte];
    std::string_view replacement;
    std::size_t length = 1;
    if (byteClass == ByteClass::nonAscii) {
      const Utf8Step step = decodeUtf8(value.substr(i));
      if (step.valid && step.codePoint != 0x2028 && step.codePoint != 0x2029) {
        i += step.length;
        continue;
      }
      length = step.length;
      replacement = !step.valid ? "\\ufffd" : step.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
    }
    out.append(value.data() + runStart, i - runStart);
    if (replacement.empty()) {
      appendEscape(out, byte);
    } else {
      out += replacement;
    }
    i += length;
    runStart = i;
  }
  out.append(value.data() + runStart, value.size() - runStart);
  out += '"';
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) {
    return;
  }
  if (!first_.back()) {
    out_ += ',';
  }
  first_.back() = false;
}

void JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  first_.push_back(true);
}

void JsonWriter::endObject() {
  first_.pop_back();
  out_ += '}';
}

void JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  first_.push_back(true);
}

void JsonWriter::endArray() {
  first_.pop_back();
  out_ += ']';
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_ += ':';
  afterKey_ = true;
}

void JsonWriter::string(std::string_view value) {
  beforeValue();
  appendJsonString(out_, value);
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::finish() {
  out_ += '\n';
}

}  // namespace lupre::text
