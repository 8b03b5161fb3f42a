/*
 * Drives the router with hand-built requests and checks which handler it picks, when it redirects,
 * and when it answers 404. The handlers of most tables write their own pattern into a "Handled-By"
 * header, so a test reads the choice from the response. routeRequest does both halves of an
 * exchange, routing and then calling the handler that was found, so an outcome with a null route
 * holds an answer the router wrote by itself.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

// The route table of the service, each handler naming its pattern.
http::Router makeServiceRouter() {
  http::Router router;
  // "/" is registered before "/add" and "/remove", so a router that took the first match in order
  // of registration would send both to "/" and fail the tests.
  for (const char* pattern : {"/login", "/logout", "/static/", "/list", "/wake/", "/wakeall",
                              "/manage", "/", "/add", "/remove"}) {
    // The pointer is captured by value because the loop variable is gone when the handler runs;
    // the literal it points to lives as long as the program.
    router.handle(pattern, [pattern](http::Response& response, const http::Request&) {
      response.headers.set("Handled-By", pattern);
    });
  }
  return router;
}

// The route is null when no handler was to run; the response then holds the router's redirect or
// 404.
struct Outcome {
  const http::Route* route;
  http::Response response;
};

// The path is set as already decoded text and no target is parsed, so a "?" or "#" in it belongs
// to the path and is no separator.
Outcome routeRequest(const http::Router& router, const char* method, const char* path,
                     const char* rawQuery = "") {
  http::Request request;
  request.method = method;
  request.path = path;
  request.rawQuery = rawQuery;
  Outcome outcome{nullptr, {}};
  outcome.route = router.route(request, outcome.response);
  if (outcome.route) {
    // These handlers finish within the call, so nothing may be left for a later continuation.
    EXPECT_FALSE(outcome.route->handler(outcome.response, request).moves());
  }
  return outcome;
}

// A pattern ending in "/" takes the paths below it, any other pattern only its own path. The slash
// is part of the match, so "/wakeall" is not under "/wake/", and case counts, so "/Static/x" falls
// to "/".
TEST(Router, PicksTheMostSpecificPattern) {
  const http::Router router = makeServiceRouter();
  const std::pair<const char*, const char*> cases[] = {
      {"/login", "/login"},
      {"/login/", "/"},  // an exact pattern names only its own path
      {"/loginx", "/"},
      {"/logout", "/logout"},
      {"/static/", "/static/"},
      {"/static/css/bootstrap.min.css", "/static/"},
      {"/list", "/list"},
      {"/list/x", "/"},
      {"/wake/", "/wake/"},
      {"/wake/My PC", "/wake/"},
      {"/wake/a/b", "/wake/"},
      {"/wakeall", "/wakeall"},
      {"/wakeall/", "/"},
      {"/manage", "/manage"},
      {"/", "/"},
      {"/anything/else", "/"},
      {"/add", "/add"},
      {"/remove", "/remove"},
      {"/Static/x", "/"},
  };
  for (const auto& [path, pattern] : cases) {
    const Outcome outcome = routeRequest(router, "GET", path);
    ASSERT_NE(outcome.route, nullptr) << path;
    EXPECT_EQ(outcome.response.headers.get("Handled-By"), pattern) << path;
  }
}

TEST(Router, RedirectsToTheCleanPathOrTheSubtreeWithItsQuery) {
  const http::Router router = makeServiceRouter();
  struct Case {
    const char* method;
    const char* path;
    const char* rawQuery;
    const char* location;
  };
  // Cleaning comes first, then the subtree slash: "/wake/a/.." cleans to "/wake", which is no
  // pattern while "/wake/" is, so the answer is "/wake/". The decoded path is escaped again for
  // the header, or the "?" in "//wake/a?b#c" would start a query. The raw query is appended as it
  // came, and "?" only when it is not empty.
  const Case cases[] = {
      {"GET", "/wake", "", "/wake/"},
      {"GET", "/static", "", "/static/"},
      {"POST", "/wake", "a=b", "/wake/?a=b"},
      {"GET", "//list", "", "/list"},
      {"GET", "/./list", "", "/list"},
      {"GET", "/x/../list", "", "/list"},
      {"GET", "/list/.", "", "/list"},
      {"GET", "/wake/a/..", "", "/wake/"},
      {"GET", "/wake/..", "", "/"},
      {"GET", "/static//css/x.css", "v=1&w=%20", "/static/css/x.css?v=1&w=%20"},
      {"GET", "/a/./b/", "", "/a/b/"},
      {"GET", "/./static", "", "/static/"},  // cleaned and given its slash at once
      {"GET", "list", "", "/list"},
      {"GET", "", "", "/"},
      {"GET", "//wake/pc 1", "", "/wake/pc%201"},
      {"GET", "//wake/a?b#c", "", "/wake/a%3Fb%23c"},
      {"GET", "//wake/\xC3\xBC", "", "/wake/%C3%BC"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = routeRequest(router, c.method, c.path, c.rawQuery);
    EXPECT_EQ(outcome.route, nullptr) << c.path;
    EXPECT_EQ(outcome.response.status, 301) << c.path;
    EXPECT_EQ(outcome.response.headers.get("Location"), c.location) << c.path;
    // routeRequest calls no handler without a route, so this header could only come from the
    // router having run one itself.
    EXPECT_FALSE(outcome.response.headers.has("Handled-By")) << c.path;
  }
}

TEST(Router, RedirectAnswerIsTheMovedPermanentlyAnchor) {
  // The query ends up inside the link's markup, so its angle brackets must be escaped there. The
  // router is a temporary that ends with this statement, so only the response is looked at
  // afterwards.
  const Outcome outcome = routeRequest(makeServiceRouter(), "GET", "/wake", "x=<1>");
  EXPECT_EQ(outcome.response.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(outcome.response.body.text(),
            "<a href=\"/wake/?x=&lt;1&gt;\">Moved Permanently</a>.\n\n");
}

TEST(Router, LeavesConnectPathsUncleanedButAddsTheSubtreeSlash) {
  const http::Router router = makeServiceRouter();
  // With GET this path would be redirected to "/list"; with CONNECT it is matched as it stands,
  // and only "/" covers it.
  const Outcome dotted = routeRequest(router, "CONNECT", "/x/../list");
  ASSERT_NE(dotted.route, nullptr);
  EXPECT_EQ(dotted.response.headers.get("Handled-By"), "/");

  const Outcome doubled = routeRequest(router, "CONNECT", "//list");
  ASSERT_NE(doubled.route, nullptr);
  EXPECT_EQ(doubled.response.headers.get("Handled-By"), "/");

  const Outcome subtree = routeRequest(router, "CONNECT", "/wake", "q");
  EXPECT_EQ(subtree.route, nullptr);
  EXPECT_EQ(subtree.response.status, 301);
  EXPECT_EQ(subtree.response.headers.get("Location"), "/wake/?q");

  // A tunnel to an authority carries no path at all.
  const Outcome authority = routeRequest(router, "CONNECT", "");
  // With GET an empty path is redirected to "/". Here it stays empty, and not even the "/" pattern
  // matches it.
  EXPECT_EQ(authority.route, nullptr);
  EXPECT_EQ(authority.response.status, 404);
}

TEST(Router, AnswersNotFoundWhenNoPatternMatches) {
  // There is no "/" pattern here, since it would catch each of these paths and leave nothing to be
  // not found.
  http::Router router;
  router.handle("/static/", [](http::Response&, const http::Request&) {});
  router.handle("/list", [](http::Response&, const http::Request&) {});
  for (const char* path : {"/", "/lists", "/stat", "/list/"}) {
    const Outcome outcome = routeRequest(router, "GET", path);
    EXPECT_EQ(outcome.route, nullptr) << path;
    EXPECT_EQ(outcome.response.status, 404) << path;
    EXPECT_EQ(outcome.response.body.text(), "404 page not found\n") << path;
    EXPECT_EQ(outcome.response.headers.get("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST(Router, PrefersTheLongerSubtreeAndAnExactPatternOverItsSubtreeSlash) {
  http::Router router;
  for (const char* pattern : {"/a/", "/a/b/", "/a/b/c", "/d", "/d/"}) {
    router.handle(
        pattern,
        [pattern](http::Response& response, const http::Request&) {
          response.headers.set("Handled-By", pattern);
        },
        http::Pace::waits);
  }
  const std::pair<const char*, const char*> cases[] = {
      {"/a/x", "/a/"},      {"/a/b/", "/a/b/"}, {"/a/b/x", "/a/b/"}, {"/a/b/c", "/a/b/c"},
      {"/a/b/cd", "/a/b/"}, {"/d", "/d"},       {"/d/x", "/d/"},
  };
  for (const auto& [path, pattern] : cases) {
    const Outcome outcome = routeRequest(router, "GET", path);
    ASSERT_NE(outcome.route, nullptr) << path;
    // The pace is given once, at registration, and the route must hand it back with the handler.
    EXPECT_EQ(outcome.route->pace, http::Pace::waits);
    EXPECT_EQ(outcome.response.headers.get("Handled-By"), pattern) << path;
  }
  // "/a/b" is no pattern but "/a/b/" is: the slash is added rather than "/a/" matching.
  const Outcome slash = routeRequest(router, "GET", "/a/b");
  EXPECT_EQ(slash.response.headers.get("Location"), "/a/b/");
}

}  // namespace
