/*
 * Checks the content type that is judged from the first bytes of some data. One table gives
 * samples that match a signature or fall to a default, the next mostly data that just misses one,
 * and the last test fixes how far the look reaches. Data without a signature is plain text, or
 * "application/octet-stream" once it holds a binary control byte, so a missed match shows up as
 * one of these two.
 */
#include "http/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

using namespace std::string_literals;

// An ISO media file whose first box, of `boxSize` bytes, names the given brands.
std::string isoMedia(std::uint32_t boxSize, const std::string& brands) {
  // The size is written with its highest byte first: 24 becomes the bytes 0, 0, 0, 24. It counts
  // the whole box, so 4 bytes of size, 4 of "ftyp" and 16 of brands make 24.
  std::string data = {static_cast<char>(boxSize >> 24), static_cast<char>(boxSize >> 16),
                      static_cast<char>(boxSize >> 8), static_cast<char>(boxSize)};
  // The size is not compared with the brands given, so that a test can announce a box longer than
  // its data.
  return data + "ftyp" + brands;
}

TEST(DetectContentType, RecognisesEverySignatureInOrder) {
  // Samples with zero bytes carry the "s" suffix, as a plain literal would end at the first zero.
  // "AIFF" and "AVI LIST" are joined on separately because an "A" right after "\x04" would be read
  // as one more hex digit of the escape.
  const std::pair<std::string, const char*> cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"<!DOCTYPE HTML>", "text/html; charset=utf-8"},
      {"<!doctype html><p>", "text/html; charset=utf-8"},
      {" \t\n\x0c\r<HtMl>", "text/html; charset=utf-8"},
      {"<head ", "text/html; charset=utf-8"},
      {"<script>", "text/html; charset=utf-8"},
      {"<iframe>", "text/html; charset=utf-8"},
      {"<h1>", "text/html; charset=utf-8"},
      {"<div>", "text/html; charset=utf-8"},
      {"<font>", "text/html; charset=utf-8"},
      {"<table>", "text/html; charset=utf-8"},
      {"<a href>", "text/html; charset=utf-8"},
      {"<style>", "text/html; charset=utf-8"},
      {"<title>", "text/html; charset=utf-8"},
      {"<b>", "text/html; charset=utf-8"},
      {"<body>", "text/html; charset=utf-8"},
      {"<br>", "text/html; charset=utf-8"},
      {"<p>", "text/html; charset=utf-8"},
      {"<!-- x -->", "text/html; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"\n <?xml", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00\x41"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFE\x41\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"s, "image/x-icon"},
      {"\x00\x00\x02\x00"s, "image/x-icon"},
      {"BM\x01\x02"s, "image/bmp"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"RIFF\x01\x02\x03\x04WEBPVP8 "s, "image/webp"},
      {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {".snd", "audio/basic"},
      {"FORM\x01\x02\x03\x04"s + "AIFF", "audio/aiff"},
      {"ID3\x04", "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"RIFF\x01\x02\x03\x04"s + "AVI LIST", "video/avi"},
      {"RIFF\x01\x02\x03\x04WAVEfmt "s, "audio/wave"},
      {isoMedia(24, "isom\x00\x00\x02\x00mp41mp42"s), "video/mp4"},
      {isoMedia(16, "mp42\x00\x00\x00\x00"s), "video/mp4"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {std::string(34, '\x01') + "LP", "application/vnd.ms-fontobject"},
      {"\x00\x01\x00\x00"s, "font/ttf"},
      {"OTTO", "font/otf"},
      {"ttcf", "font/collection"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"Rar!\x1A\x07\x00"s, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"\x00\x61\x73\x6D\x01"s, "application/wasm"},
      {"plain words\r\n\x1B[0m", "text/plain; charset=utf-8"},  // ESC is no binary byte
      {"\xC3\xBC and \x7F", "text/plain; charset=utf-8"},
      {"abc\x00"s, "application/octet-stream"},
      {"\x01", "application/octet-stream"},
      {"\x0B", "application/octet-stream"},
      {"\x1F", "application/octet-stream"},
  };
  for (const auto& [data, type] : cases) {
    // PrintToString makes the control bytes of a failing sample readable in the message.
    EXPECT_EQ(http::detectContentType(data), type) << testing::PrintToString(data);
  }
}

TEST(DetectContentType, RefusesNearMisses) {
  // With "isommp41" the brand "mp41" lies at offset 12, in the version field, and is passed over.
  // A box of 32 exceeds the 16 bytes present, and one of 18 fits its data but is no multiple of
  // four. "LP" counts at offset 34, not at 33. The "WEBPVP" row does match, with 14 bytes; the row
  // after it lacks the last two and does not.
  const std::pair<std::string, const char*> cases[] = {
      // A tag must end in a space or ">", and needs that byte present.
      {"<html", "text/plain; charset=utf-8"},
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"<bx>", "text/plain; charset=utf-8"},
      // Only HTML tags and "<?xml" may follow white space; other signatures start at 0.
      {" %PDF-1.7", "text/plain; charset=utf-8"},
      {"<?XML", "text/plain; charset=utf-8"},
      // A byte order mark needs four bytes of data.
      {"\xFE\xFF", "text/plain; charset=utf-8"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"RIFF\x01\x02\x03\x04WEBPXX"s, "application/octet-stream"},
      {"RIFF\x00\x00\x00\x00WEBPVP"s, "image/webp"},
      {"RIFF\x00\x00\x00\x00WEBP"s, "application/octet-stream"},
      // The major brand's version at offset 12 is not a brand; the box must fit the data.
      {isoMedia(16, "isommp41"), "application/octet-stream"},
      {isoMedia(32, "mp42\x00\x00\x00\x00"s), "application/octet-stream"},
      {isoMedia(18, "mp42\x00\x00\x00\x00\x00\x00"s), "application/octet-stream"},
      {std::string(33, '\x01') + "LP", "application/octet-stream"},
  };
  for (const auto& [data, type] : cases) {
    EXPECT_EQ(http::detectContentType(data), type) << testing::PrintToString(data);
  }
}

TEST(DetectContentType, JudgesOnlyTheFirst512Bytes) {
  // The zero byte is at index 512, just past the part that is looked at; in the next check it is
  // at index 511, the last byte that counts.
  EXPECT_EQ(http::detectContentType(std::string(512, 'a') + '\x00'), "text/plain; charset=utf-8");
  EXPECT_EQ(http::detectContentType(std::string(511, 'a') + '\x00'), "application/octet-stream");
  // After 510 spaces the ">" of the tag falls on index 512 and is cut off, which leaves a tag
  // without its end. With 509 spaces the tag fills indexes 509 to 511 and is found.
  EXPECT_EQ(http::detectContentType(std::string(510, ' ') + "<p>"), "text/plain; charset=utf-8");
  EXPECT_EQ(http::detectContentType(std::string(509, ' ') + "<p>"), "text/html; charset=utf-8");
}

}  // namespace
