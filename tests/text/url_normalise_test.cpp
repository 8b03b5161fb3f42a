/*
 * Checks URL normalising for each single byte and then in context. A byte outside the kept set
 * becomes a percent sign and two lowercase hex digits, while a valid escape already in the input
 * keeps its own letter case.
 */
#include "text/url_normalise.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

std::string normaliseUrl(std::string_view url) {
  std::string out;
  lupre::text::appendNormalisedUrl(out, url);
  return out;
}

TEST(UrlNormalise, KeepsUnreservedAndReservedBytesAndEscapesEveryOther) {
  const std::string_view kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!#$&*+,/:;=?@[]";
  for (int byte = 0; byte < 256; ++byte) {
    const std::string in(1, static_cast<char>(byte));
    // The percent sign is not in the kept set: alone it starts no valid escape, so %25 is
    // expected.
    const std::string expected =
        kept.find(in) != std::string_view::npos ? in : fmt::format("%{:02x}", byte);
    EXPECT_EQ(normaliseUrl(in), expected) << "byte " << byte;
  }
}

TEST(UrlNormalise, KeepsValidEscapesOnly) {
  // In %%41 the first percent sign is not followed by two hex digits and becomes %25; the second
  // starts the valid escape %41, which stays.
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "%41"},     {"%c3%BC", "%c3%BC"}, {"a%2Fb", "a%2Fb"}, {"%", "%25"},
      {"%4", "%254"},     {"x%4", "x%254"},     {"%zz", "%25zz"},   {"%4g1", "%254g1"},
      {"100%", "100%25"}, {"%%41", "%25%41"},   {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normaliseUrl(in), out) << in;
  }
}

TEST(UrlNormalise, MachineNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"My PC", "My%20PC"},
      {"rack1/pc2", "rack1/pc2"},
      {"\xC3\xBC", "%c3%bc"},
      {"it's (old)", "it%27s%20%28old%29"},
      {"\"><script>", "%22%3e%3cscript%3e"},
      {"a\\b^c`d{e}f|g", "a%5cb%5ec%60d%7be%7df%7cg"},
      {"line\nfeed\x7F", "line%0afeed%7f"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normaliseUrl(in), out) << in;
  }
}

}  // namespace
