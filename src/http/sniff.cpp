/*
 * Guesses a content type from the first bytes of some data. detectContentType cuts the data to
 * sniffLength, finds where leading white space ends and tries the signature table from the top;
 * each entry's Kind selects the function that compares it. When none matches, a single binary byte
 * makes the data an octet stream, and otherwise it counts as plain text. The returned view refers
 * to constant text, so it outlives the data.
 */
#include "http/sniff.hpp"

#include <cstdint>

namespace lupre::http {

namespace {

using namespace std::string_view_literals;

// Selects how matches() reads a signature's pattern.
enum class Kind {
  html,    // a tag name, letters in any case, then a space or ">"; after leading white space
  masked,  // each byte ANDed with the mask must equal the pattern's
  exact,   // the data starts with the pattern
  mp4,     // an ISO media file whose brands include one starting "mp4"
};

// Patterns and masks that contain zero bytes are written with the sv suffix, because a view made
// from a plain literal would end at the first zero.
struct Signature {
  Kind kind;
  std::string_view pattern;
  std::string_view type;
  // Used by the masked kind only, where it must be as long as the pattern, since matchesMasked
  // indexes both together.
  std::string_view mask = {};
  bool afterWhiteSpace = false;
};

constexpr std::string_view htmlType = "text/html; charset=utf-8";

// In the order they are tried; the first that matches decides.
constexpr Signature signatures[] = {
    {Kind::html, "<!DOCTYPE HTML", htmlType},
    {Kind::html, "<HTML", htmlType},
    {Kind::html, "<HEAD", htmlType},
    {Kind::html, "<SCRIPT", htmlType},
    {Kind::html, "<IFRAME", htmlType},
    {Kind::html, "<H1", htmlType},
    {Kind::html, "<DIV", htmlType},
    {Kind::html, "<FONT", htmlType},
    {Kind::html, "<TABLE", htmlType},
    {Kind::html, "<A", htmlType},
    {Kind::html, "<STYLE", htmlType},
    {Kind::html, "<TITLE", htmlType},
    {Kind::html, "<B", htmlType},
    {Kind::html, "<BODY", htmlType},
    {Kind::html, "<BR", htmlType},
    {Kind::html, "<P", htmlType},
    {Kind::html, "<!--", htmlType},
    {Kind::masked, "<?xml", "text/xml; charset=utf-8", "\xFF\xFF\xFF\xFF\xFF", true},
    {Kind::exact, "%PDF-", "application/pdf"},
    {Kind::exact, "%!PS-Adobe-", "application/postscript"},
    // Byte order marks.
    {Kind::masked, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be", "\xFF\xFF\x00\x00"sv},
    {Kind::masked, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le", "\xFF\xFF\x00\x00"sv},
    {Kind::masked, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8", "\xFF\xFF\xFF\x00"sv},
    // Images.
    {Kind::exact, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {Kind::exact, "\x00\x00\x02\x00"sv, "image/x-icon"},
    {Kind::exact, "BM", "image/bmp"},
    {Kind::exact, "GIF87a", "image/gif"},
    {Kind::exact, "GIF89a", "image/gif"},
    {Kind::masked, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp",
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv},
    {Kind::exact, "\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
    {Kind::exact, "\xFF\xD8\xFF", "image/jpeg"},
    // Audio and video.
    {Kind::exact, ".snd", "audio/basic"},
    {Kind::masked,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "audio/aiff", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv},
    {Kind::exact, "ID3", "audio/mpeg"},
    {Kind::exact, "OggS\x00"sv, "application/ogg"},
    {Kind::exact, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
    {Kind::masked,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "video/avi", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv},
    {Kind::masked, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave",
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv},
    {Kind::mp4, "mp4", "video/mp4"},
    {Kind::exact, "\x1A\x45\xDF\xA3", "video/webm"},
    // Fonts; an embedded OpenType font carries "LP" after 34 bytes of header.
    {Kind::masked,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "application/vnd.ms-fontobject",
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv},
    {Kind::exact, "\x00\x01\x00\x00"sv, "font/ttf"},
    {Kind::exact, "OTTO", "font/otf"},
    {Kind::exact, "ttcf", "font/collection"},
    {Kind::exact, "wOFF", "font/woff"},
    {Kind::exact, "wOF2", "font/woff2"},
    // Archives.
    {Kind::exact, "\x1F\x8B\x08", "application/x-gzip"},
    {Kind::exact, "PK\x03\x04", "application/zip"},
    {Kind::exact, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    {Kind::exact, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    {Kind::exact, "\x00\x61\x73\x6D"sv, "application/wasm"},
};

bool isWhiteSpace(char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// Control characters that text does not use. Tab, line feed, form feed, carriage return and escape
// (0x1B) are left out, and bytes from 0x80 on pass, so UTF-8 text is not taken for binary.
bool isBinary(unsigned char byte) {
  return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

bool matchesHtml(std::string_view tag, std::string_view data) {
  // One byte more than the tag, for the character that must end it.
  if (data.size() < tag.size() + 1) {
    return false;
  }
  for (std::size_t i = 0; i < tag.size(); ++i) {
    char byte = data[i];
    if (tag[i] >= 'A' && tag[i] <= 'Z') {
      // Clearing bit 0x20 turns a lower-case letter into its capital: "h" is 0x68 and becomes
      // 0x48. This is done only where the tag has a letter, so "<" and "!" must match exactly.
      byte = static_cast<char>(byte & 0xDF);
    }
    if (byte != tag[i]) {
      return false;
    }
  }
  const char end = data[tag.size()];
  // The end check keeps "<B" from claiming "<BODY>", whose next character is "O".
  return end == ' ' || end == '>';
}

bool matchesMasked(std::string_view pattern, std::string_view mask, std::string_view data) {
  // Bytes under a zero mask must be present too, although their value does not matter.
  if (data.size() < pattern.size()) {
    return false;
  }
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A zero mask byte always gives zero, so the pattern must hold zero there, as it does for the
    // four size bytes after "RIFF".
    const auto masked = static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i]);
    if (masked != static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

std::uint32_t readBigEndian(std::string_view data) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast matters where char is signed: a byte from 0x80 on would otherwise extend its sign
    // over the bytes already read. 00 00 00 18 gives 24.
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  }
  return value;
}

// The first box must be "ftyp" and fit the data; the four bytes at 12 are the major brand's
// version, not a brand.
bool matchesMp4(std::string_view brandPrefix, std::string_view data) {
  // Room for the box size, "ftyp" and the major brand, four bytes each.
  if (data.size() < 12) {
    return false;
  }
  const std::uint32_t boxSize = readBigEndian(data);
  // Once the box fits the data and its size is a multiple of four, each brand read below lies
  // wholly inside the data.
  if (data.size() < boxSize || boxSize % 4 != 0 || data.substr(4, 4) != "ftyp") {
    return false;
  }
  // A box of 24 bytes is checked at 8, 16 and 20. A size of 8 or less, zero included, leaves
  // nothing to check and gives false.
  for (std::size_t start = 8; start < boxSize; start += 4) {
    if (start != 12 && data.substr(start, brandPrefix.size()) == brandPrefix) {
      return true;
    }
  }
  return false;
}

bool matches(const Signature& signature, std::string_view data, std::size_t firstNonWhiteSpace) {
  switch (signature.kind) {
    case Kind::html:
      // The offset is at most the data's size, so for data that is all white space substr gives an
      // empty view and does not throw.
      return matchesHtml(signature.pattern, data.substr(firstNonWhiteSpace));
    case Kind::masked:
      return matchesMasked(signature.pattern, signature.mask,
                           signature.afterWhiteSpace ? data.substr(firstNonWhiteSpace) : data);
    case Kind::exact:
      return data.starts_with(signature.pattern);
    case Kind::mp4:
      return matchesMp4(signature.pattern, data);
  }
  return false;
}

}  // namespace

std::string_view detectContentType(std::string_view data) {
  // Everything below sees only this part, so an MP4 whose first box is longer than the cut is not
  // recognised.
  data = data.substr(0, sniffLength);
  std::size_t firstNonWhiteSpace = 0;
  while (firstNonWhiteSpace < data.size() && isWhiteSpace(data[firstNonWhiteSpace])) {
    ++firstNonWhiteSpace;
  }
  for (const Signature& signature : signatures) {
    if (matches(signature, data, firstNonWhiteSpace)) {
      return signature.type;
    }
  }
  // Empty data and data of white space alone skip this loop and count as plain text.
  for (const char c : data.substr(firstNonWhiteSpace)) {
    if (isBinary(static_cast<unsigned char>(c))) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace lupre::http
