/*
 * Turns the bytes of a machine file into a MachineTable in a single forward pass, by recursive
 * descent. One cursor, at_, is shared by all the reading methods: each starts where the one before
 * stopped, and white space is skipped between tokens, not inside strings. A fault at any depth is
 * thrown as a DecodeFault, which drops the half-built table, and decodeMachineFile turns it into
 * the error result. The offset in a syntax message is the cursor's place at the throw, so a method
 * must leave at_ on the offending byte before it fails.
 */
#include "registry/machine_file_decoder.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "text/hex.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"

namespace lupre::registry {

// Written by hand rather than on a general JSON parser: the file's grammar is small (an object
// of strings and nulls), and the reading rules want lone surrogate escapes read as U+FFFD,
// which the JSON library refuses as an error.

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Carries the finished message from the place of the fault to decodeMachineFile. It does not
// derive from std::exception, so a handler for that type would miss it.
struct DecodeFault {
  std::string text;
};

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

  MachineTable decodeDocument() {
    skipWhiteSpace();
    if (atEnd()) {
      failSyntax("a JSON value");
    }
    if (peek() == '{') {
      ++at_;
      return decodeObject();
    }
    if (readLiteral("null")) {
      return {};
    }
    failKind("the machine list is ", ", not an object", "a JSON value");
  }

 private:
  // Starts just behind the opening brace, which decodeDocument has read. The closing brace is
  // accepted here before the first name or after a value, but not after a comma: {"a":null,} fails
  // with "a member name" expected.
  MachineTable decodeObject() {
    MachineTable table;
    skipWhiteSpace();
    if (readByte('}')) {
      return table;
    }
    std::string name;
    std::string macText;
    while (true) {
      skipWhiteSpace();
      if (!readByte('"')) {
        failSyntax("a member name");
      }
      readString(name);
      skipWhiteSpace();
      if (!readByte(':')) {
        failSyntax("':'");
      }
      skipWhiteSpace();
      readMemberValue(name, macText);
      // Names of a file that this service wrote arrive in ascending order: each goes in at
      // the end in constant time then.
      table.insert_or_assign(std::move(name), std::move(macText));
      // Both strings were moved from, which leaves their content unspecified. readString appends,
      // and a null leaves macText untouched, so without the clearing a member could take over text
      // from the one before it.
      name.clear();
      macText.clear();
      skipWhiteSpace();
      if (readByte('}')) {
        return table;
      }
      if (!readByte(',')) {
        failSyntax("',' or '}'");
      }
    }
  }

  void readMemberValue(const std::string& name, std::string& macText) {
    if (readByte('"')) {
      readString(macText);
      return;
    }
    if (readLiteral("null")) {
      return;
    }
    // The name is quoted as JSON again, so that quotation marks or control characters in it stay
    // escaped in the message.
    std::string quotedName;
    text::appendJsonString(quotedName, name);
    failKind("member " + quotedName + " holds ", ", not a string or null", "a string or null");
  }

  // Reads the rest of a string whose opening quotation mark has been read.
  void readString(std::string& out) {
    while (true) {
      const std::size_t runStart = at_;
      while (!atEnd() && isPlain(peek())) {
        ++at_;
      }
      // A run of plain bytes is copied in one append; only the byte that ends it needs a closer
      // look.
      out.append(bytes_.substr(runStart, at_ - runStart));
      if (atEnd()) {
        failSyntax("the end of the string");
      }
      const char c = peek();
      if (c == '"') {
        ++at_;
        return;
      }
      if (c == '\\') {
        ++at_;
        readEscape(out);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        failSyntax("no control character in a string");
      } else {
        const text::Utf8Step step = text::decodeUtf8(bytes_.substr(at_));
        if (step.valid) {
          out.append(bytes_.substr(at_, step.length));
        } else {
          text::appendUtf8(out, replacementCharacter);
        }
        at_ += step.length;
      }
    }
  }

  static bool isPlain(char c) {
    // char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  }

  void readEscape(std::string& out) {
    if (atEnd()) {
      failSyntax("an escape sequence");
    }
    const char c = peek();
    ++at_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        // Steps back onto the character behind the backslash, so that the message names it and its
        // offset.
        --at_;
        failSyntax("an escape sequence");
    }
    char32_t point = readHexQuad();
    if (point >= 0xD800 && point <= 0xDFFF) {
      // Only a high surrogate with a low one right behind it makes a character; anything else
      // is U+FFFD, and an escape that follows is read on its own.
      const std::optional<char32_t> low = peekLowSurrogateEscape();
      if (point <= 0xDBFF && low) {
        at_ += 6;
        point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
      } else {
        point = replacementCharacter;
      }
    }
    text::appendUtf8(out, point);
  }

  char32_t readHexQuad() {
    char32_t point = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = atEnd() ? -1 : text::hexDigitValue(peek());
      if (digit < 0) {
        failSyntax("a hexadecimal digit");
      }
      point = point * 16 + static_cast<char32_t>(digit);
      ++at_;
    }
    return point;
  }

  // Looks ahead without moving at_. A malformed escape gives nullopt here rather than a fault;
  // readString then meets it as the next escape and reports it at its own offset.
  std::optional<char32_t> peekLowSurrogateEscape() const {
    const std::string_view next = bytes_.substr(at_, 6);
    if (next.size() < 6 || next[0] != '\\' || next[1] != 'u') {
      return std::nullopt;
    }
    char32_t point = 0;
    for (std::size_t i = 2; i < 6; ++i) {
      const int digit = text::hexDigitValue(next[i]);
      if (digit < 0) {
        return std::nullopt;
      }
      point = point * 16 + static_cast<char32_t>(digit);
    }
    if (point < 0xDC00 || point > 0xDFFF) {
      return std::nullopt;
    }
    return point;
  }

  // Refuses the value that starts here: by its kind ("before KIND after") when it is a JSON
  // value of another kind, else as a syntax error.
  [[noreturn]] void failKind(std::string before, std::string_view after,
                             std::string_view expected) {
    if (atEnd()) {
      failSyntax(expected);
    }
    const char c = peek();
    const char* kind = nullptr;
    if (c == '"') {
      kind = "a string";
    } else if (c == '[') {
      kind = "an array";
    } else if (c == '{') {
      // A minus sign counts as a number only with a digit behind it; alone it is a syntax error.
      kind = "an object";
    } else if (isDigit(c) || (c == '-' && at_ + 1 < bytes_.size() && isDigit(bytes_[at_ + 1]))) {
      kind = "a number";
    } else if (bytes_.substr(at_).starts_with("true") || bytes_.substr(at_).starts_with("false")) {
      kind = "a boolean";
    }
    if (kind == nullptr) {
      failSyntax(expected);
    }
    before += kind;
    before += after;
    throw DecodeFault{std::move(before)};
  }

  // Offsets count bytes from 0: {"a" 1 gives "invalid character '1' at offset 5, expected ':'".
  // Spaces, control bytes and bytes from 0x7F up are shown in hexadecimal.
  [[noreturn]] void failSyntax(std::string_view expected) const {
    if (atEnd()) {
      throw DecodeFault{fmt::format("unexpected end of input, expected {}", expected)};
    }
    const auto byte = static_cast<unsigned char>(peek());
    const std::string found = byte >= 0x21 && byte < 0x7F ? fmt::format("character '{}'", peek())
                                                          : fmt::format("byte 0x{:02x}", byte);
    throw DecodeFault{fmt::format("invalid {} at offset {}, expected {}", found, at_, expected)};
  }

  void skipWhiteSpace() {
    while (!atEnd() && isWhiteSpace(peek())) {
      ++at_;
    }
  }

  bool readByte(char c) {
    if (!atEnd() && peek() == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Moves at_ only on a match, so after a false the caller can try another reading at the same
  // place.
  bool readLiteral(std::string_view literal) {
    if (bytes_.substr(at_).starts_with(literal)) {
      at_ += literal.size();
      return true;
    }
    return false;
  }

  bool atEnd() const { return at_ >= bytes_.size(); }
  char peek() const { return bytes_[at_]; }

  std::string_view bytes_;
  // Must not pass bytes_.size(): substr gives an empty view at the end itself but throws
  // std::out_of_range beyond it.
  std::size_t at_ = 0;
};

}  // namespace

// Only DecodeFault becomes an error result; other exceptions, such as std::bad_alloc, pass through
// to the caller.
base::Result<MachineTable> decodeMachineFile(std::string_view bytes) {
  try {
    return Decoder(bytes).decodeDocument();
  } catch (DecodeFault& fault) {
    return base::Error(std::move(fault.text));
  }
}

}  // namespace lupre::registry
