/*
 * Checks the two helpers that fill in a complete answer: http::error for plain-text failures and
 * http::redirect for 3xx responses. Each case builds a response, sometimes with fields or a body
 * already in it, calls the helper and inspects status, headers and body. What was in the response
 * beforehand matters: an error throws the old body away, while a redirect adds no body once a
 * Content-Type is set.
 */
#include "http/answers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lupre;

namespace {

using Fields = std::vector<http::Headers::Field>;

http::Request requestFor(std::string method, std::string path) {
  http::Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  return request;
}

// The response starts half written, as when a handler fails midway. The old length of 99 must go,
// since it would no longer fit the new body, but the cookie has to survive.
TEST(Error, ReplacesTypeLengthAndBodyAndKeepsOtherFields) {
  http::Response response;
  response.headers.add("Set-Cookie", "a=b");
  response.headers.add("Content-Length", "99");
  response.headers.add("Content-Type", "application/json");
  response.body.write(std::string_view("half an answer"));

  http::error(response, "404 page not found", 404);

  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body.text(), "404 page not found\n");
  const Fields expected = {{"Set-Cookie", "a=b"},
                           {"Content-Type", "text/plain; charset=utf-8"},
                           {"X-Content-Type-Options", "nosniff"}};
  // Equal sizes are asserted first, so the index stays inside both lists and no leftover
  // Content-Length goes unnoticed. The order of the fields is checked too.
  ASSERT_EQ(response.headers.fields().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(response.headers.fields()[i].name, expected[i].name);
    EXPECT_EQ(response.headers.fields()[i].value, expected[i].value);
  }
}

TEST(Redirect, WritesLocationTypeAndBodyByMethod) {
  struct Case {
    const char* method;
    bool hadType;
    // Without a value, the header must be absent altogether, not merely empty.
    std::optional<const char*> type;  // the Content-Type afterwards
    const char* body;
  };
  // GET gets a link as its body, HEAD gets the same type without the body, and POST gets neither.
  // Methods are case-sensitive, so "get" is treated like POST here. A type that is already set
  // stays and suppresses the body, even for GET.
  const Case cases[] = {
      {"GET", false, "text/html; charset=utf-8", "<a href=\"/login\">See Other</a>.\n\n"},
      {"HEAD", false, "text/html; charset=utf-8", ""},
      {"POST", false, std::nullopt, ""},
      {"get", false, std::nullopt, ""},
      {"GET", true, "application/json", ""},
      {"HEAD", true, "application/json", ""},
  };
  for (const Case& c : cases) {
    http::Response response;
    if (c.hadType) {
      response.headers.set("Content-Type", "application/json");
    }
    http::redirect(response, requestFor(c.method, "/manage"), "/login", 303);
    EXPECT_EQ(response.status, 303) << c.method;
    EXPECT_EQ(response.headers.get("Location"), "/login") << c.method;
    if (c.type) {
      EXPECT_EQ(response.headers.get("Content-Type"), *c.type) << c.method;
    } else {
      EXPECT_FALSE(response.headers.has("Content-Type")) << c.method;
    }
    EXPECT_EQ(response.body.text(), c.body) << c.method << c.hadType;
  }
}

TEST(Redirect, MakesTargetsAbsoluteAndCleanAndEscapesWhatIsNoAscii) {
  struct Case {
    const char* requestPath;
    const char* target;
    const char* location;
    const char* href;  // in the GET body
  };
  // Relative targets are joined to the request path up to its last slash, then cleaned: "/a/b"
  // with "../c/" becomes "/a/../c/" and so "/c/", keeping the trailing slash. Text after "?" is
  // left uncleaned, as are targets with a scheme. The two outputs are escaped differently:
  // Location percent-encodes bytes outside ASCII, while href keeps those bytes and escapes HTML
  // characters.
  const Case cases[] = {
      {"/a/b", "c", "/a/c", "/a/c"},
      {"/a/b/", "c", "/a/b/c", "/a/b/c"},
      {"/a/b", "../c/", "/c/", "/c/"},
      {"/a/b", "./", "/a/", "/a/"},
      {"/a/b", "", "/a/", "/a/"},
      {"", "x", "/x", "/x"},
      {"/a", "//x", "//x", "//x"},  // another host: as it is
      {"/a", "///x//y/.", "/x/y", "/x/y"},
      {"/a", "/p//q/../r?s=../t//u", "/p/r?s=../t//u", "/p/r?s=../t//u"},
      {"/a", "https://example.com/a/../b", "https://example.com/a/../b",
       "https://example.com/a/../b"},
      {"/a", "mailto:x", "mailto:x", "mailto:x"},
      {"/a", "/wake/\xC3\xBC", "/wake/%C3%BC", "/wake/\xC3\xBC"},
      {"/a", "/x?q=<\"'&>", "/x?q=<\"'&>", "/x?q=&lt;&#34;&#39;&amp;&gt;"},
  };
  for (const Case& c : cases) {
    http::Response response;
    http::redirect(response, requestFor("GET", c.requestPath), c.target, 301);
    EXPECT_EQ(response.headers.get("Location"), c.location) << c.requestPath << " " << c.target;
    EXPECT_EQ(response.body.text(),
              std::string("<a href=\"") + c.href + "\">Moved Permanently</a>.\n\n")
        << c.target;
  }
}

}  // namespace
