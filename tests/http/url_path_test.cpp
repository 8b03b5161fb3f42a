/*
 * Exercises the text functions behind request paths, each by itself: a target is split and decoded
 * on the way in, a path is resolved or escaped on the way out. The tests share no state, and each
 * table row stands alone.
 */
#include "http/url_path.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace {

TEST(CleanPath, ResolvesDotsAndSlashesAndKeepsTrailingSlash) {
  // The result ends in a slash only if the input does: "/a/b/.." gives "/a", but "/a/b/../" gives
  // "/a/". A ".." above the root is dropped, while "..." and "..b" are ordinary names.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"list", "/list"},
      {"/list", "/list"},
      {"//list", "/list"},
      {"/a//b///c", "/a/b/c"},
      {"/./list", "/list"},
      {"/x/../list", "/list"},
      {"/../../list", "/list"},
      {"/static/", "/static/"},
      {"/static//", "/static/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a/.", "/a"},
      {"/a/./", "/a/"},
      {"/..", "/"},
      {"/../", "/"},
      {"/...", "/..."},
      {"/a/..b/", "/a/..b/"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(http::cleanPath(in), out) << in;
  }
}

TEST(ParseTarget, DecodesThePathAndKeepsTheEscapedFormOnlyWhenItDiffers) {
  struct Case {
    const char* target;
    const char* path;
    const char* rawPath;
    const char* query;
  };
  // The raw path is filled when escaping the decoded path would not give the target back.
  // "My%20PC" comes back the same, so it stays empty; "%2F" decodes to a slash that would stay a
  // slash, so the original is kept.
  const Case cases[] = {
      {"/list", "/list", "", ""},
      {"/wake/My%20PC", "/wake/My PC", "", ""},
      {"/wake/rack1%2Fpc2", "/wake/rack1/pc2", "/wake/rack1%2Fpc2", ""},
      {"/a%2fb", "/a/b", "/a%2fb", ""},
      {"/add?name=a&mac=b", "/add", "", "name=a&mac=b"},
      {"/x?", "/x", "", ""},
      {"/a+b", "/a+b", "", ""},
      {"/a(b)", "/a(b)", "/a(b)", ""},
      {"http://host:8080/list?q=1", "/list", "", "q=1"},
      {"http://host", "", "", ""},
      {"*", "*", "", ""},
      {"/%C3%BC", "/\xC3\xBC", "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = http::parseTarget(c.target, "GET");
    ASSERT_TRUE(parsed) << c.target;
    EXPECT_EQ(parsed->path, c.path) << c.target;
    EXPECT_EQ(parsed->rawPath, c.rawPath) << c.target;
    EXPECT_EQ(parsed->rawQuery, c.query) << c.target;
  }
}

TEST(ParseTarget, RefusesWhatIsNoRequestUri) {
  // A target needs a leading slash or a scheme followed by one, whole hex escapes, and no control
  // bytes.
  for (const char* target : {"", "list", "/a%zz", "/a%2", "/a%", "/a\x01", "/a\x7f", "http:list"}) {
    EXPECT_FALSE(http::parseTarget(target, "GET")) << target;
  }
}

TEST(ParseTarget, ConnectNamesOnlyAnAuthority) {
  const auto parsed = http::parseTarget("example.com:443", "CONNECT");
  ASSERT_TRUE(parsed);
  // This empty path is what the router answers with 404 for CONNECT.
  EXPECT_EQ(parsed->path, "");
}

TEST(EscapePath, KeepsPathCharactersAndEscapesTheRest) {
  EXPECT_EQ(http::escapePath("/a b/c?d#e/\xC3\xBC/$&+,:;=@-._~"),
            "/a%20b/c%3Fd%23e/%C3%BC/$&+,:;=@-._~");
}

TEST(EscapeNonAscii, EscapesOnlyBytesOutsideAscii) {
  // The space stays, so the result is not a fully escaped path.
  EXPECT_EQ(http::escapeNonAscii("/wake/\xC3\xBC x"), "/wake/%C3%BC x");
  EXPECT_EQ(http::escapeNonAscii("/a?b=<c>"), "/a?b=<c>");
}

TEST(SchemeLength, CountsALetterThenSchemeCharactersUpToTheColon) {
  // Zero means that the text has no scheme, as when a slash comes before the colon.
  const std::pair<const char*, std::size_t> cases[] = {
      {"http://pc/", 4}, {"HTTPS:x", 5}, {"a+b-c.d9:", 8}, {"x:", 1},  {":x", 0}, {"9x:", 0},
      {"+x:", 0},        {"/a:b", 0},    {"ab/c:", 0},     {"abc", 0}, {"", 0},   {"a b:", 0},
  };
  for (const auto& [text, length] : cases) {
    EXPECT_EQ(http::schemeLength(text), length) << text;
  }
}

}  // namespace
