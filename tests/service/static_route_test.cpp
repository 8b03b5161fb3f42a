/*
 * Calls the static handler directly, with no server or socket, on a temporary directory that holds
 * one stylesheet and one icon. A test builds a request with `requestFor`, passes it through
 * `serve` and compares status, headers and body. Together the cases fix how the "/static/" prefix
 * is stripped before the lookup, how redirects are worded and when the answer is 404.
 */
#include "service/static_route.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::writeFile;

class StaticRoute : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "css");
    writeFile(dir_ / "css" / "bootstrap.min.css", "body{}");
    // The `s` suffix keeps all four bytes; a plain literal turned into a string would end at its
    // leading zero byte.
    writeFile(dir_ / "favicon.ico", "\x00\x00\x01\x00"s);
  }

  http::Response serve(const http::Request& request) const {
    http::Response response;
    service::staticHandler(response, request, dir_.path().string());
    return response;
  }

  static http::Request requestFor(std::string path, std::string rawPath = "") {
    http::Request request;
    request.method = "GET";
    request.path = std::move(path);
    request.rawPath = std::move(rawPath);
    return request;
  }

  // gtest builds a new fixture for each test, so the index.html that one test adds does not show
  // up in another.
  testing_support::TempDir dir_;
};

TEST_F(StaticRoute, ServesFilesBelowTheStaticRootWithoutThePrefix) {
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"/static/css/bootstrap.min.css", "text/css; charset=utf-8", "body{}"},
      {"/static/favicon.ico", "image/x-icon", "\x00\x00\x01\x00"s},
  };
  for (const auto& [path, type, body] : cases) {
    const http::Request request = requestFor(path);
    const http::Response response = serve(request);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.headers.get("Content-Type"), type) << path;
    EXPECT_EQ(response.body.text(), body) << path;
    EXPECT_EQ(request.path, path);  // the caller's request stays as it was
  }
}

TEST_F(StaticRoute, ListsTheRootOrServesItsIndex) {
  const http::Response listing = serve(requestFor("/static/"));
  EXPECT_EQ(listing.status, 200);
  EXPECT_EQ(listing.body.text(),
            "<pre>\n<a href=\"css/\">css/</a>\n<a href=\"favicon.ico\">favicon.ico</a>\n</pre>\n");

  // This must come after the listing was checked: once index.html exists, the same request gets
  // the file instead of the list.
  writeFile(dir_ / "index.html", "<p>start</p>");
  const http::Response index = serve(requestFor("/static/"));
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.body.text(), "<p>start</p>");
}

TEST_F(StaticRoute, RedirectsRelativeToTheFullRequestPath) {
  const http::Response directory = serve(requestFor("/static/css"));
  EXPECT_EQ(directory.status, 301);
  // A client resolves this against "/static/css" and gets "/static/css/", so the prefix survives
  // although the handler looks the file up without it.
  EXPECT_EQ(directory.headers.get("Location"), "css/");

  const http::Response file = serve(requestFor("/static/favicon.ico/"));
  EXPECT_EQ(file.status, 301);
  // Against "/static/favicon.ico/" the ".." leads back to "/static/", which gives
  // "/static/favicon.ico".
  EXPECT_EQ(file.headers.get("Location"), "../favicon.ico");
}

TEST_F(StaticRoute, AnswersNotFoundWhenThePrefixIsMissing) {
  // The first case keeps the prefix and fails on the file. The others fail on the prefix, "/stat"
  // being shorter than the prefix itself.
  const std::pair<const char*, const char*> cases[] = {
      {"/static/css/missing.css", ""},
      {"/stat", ""},
      {"/other/favicon.ico", ""},
      // The path decodes to below the prefix, but the client sent "/static%2Ffavicon.ico".
      {"/static/favicon.ico", "/static%2Ffavicon.ico"},
  };
  for (const auto& [path, rawPath] : cases) {
    const http::Response response = serve(requestFor(path, rawPath));
    EXPECT_EQ(response.status, 404) << path << " " << rawPath;
    EXPECT_EQ(response.body.text(), "404 page not found\n") << path;
  }
  // An escaped form that keeps the prefix is fine.
  const http::Response escaped =
      serve(requestFor("/static/css/bootstrap.min.css", "/static/css%2Fbootstrap.min.css"));
  // The raw form still begins with a literal "/static/"; its "%2F" comes later, so the prefix
  // matches in both forms.
  EXPECT_EQ(escaped.status, 200);
}

}  // namespace
