#include "text/json.hpp"

#include <array>
#include <cstdint>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace text {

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
    const auto byte = static_cast<unsigned char>(value[i]);
    const ByteClass byteClass = byteClasses[byte];
    if (byteClass == ByteClass::plain) {
      ++i;
      continue;
    }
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

}  // namespace text
