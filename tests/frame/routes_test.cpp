/*
 * Checks the table that registerRoutes fills by sending GET requests through a real router and
 * looking at the route that comes back. No handler is run: the tests compare function pointers and
 * paces. A null route means that the router has answered by itself, which the second test expects
 * for redirects.
 */
#include "frame/routes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "access/login.hpp"
#include "access/logout.hpp"
#include "frame/static_route.hpp"
#include "http/router.hpp"
#include "registry/endpoints.hpp"
#include "registry/manage_page.hpp"
#include "wake/endpoints.hpp"

namespace {

using HandlerFunction = void (*)(http::Response&, const http::Request&);

// The handler is compared by address, so two paths that share a function cannot be told apart
// here.
struct Expected {
  std::string path;
  HandlerFunction handler;
  http::Pace pace;
};

TEST(RegisterRoutes, EveryPathReachesItsHandlerOnItsPace) {
  http::Router router;
  registerRoutes(router);
  using http::Pace;
  const Expected cases[] = {
      {"/login", loginHandler, Pace::heavy},
      {"/logout", logoutHandler, Pace::quick},
      {"/static/", staticHandler, Pace::quick},
      {"/static/css/bootstrap.min.css", staticHandler, Pace::quick},
      {"/list", listHandler, Pace::quick},
      {"/wake/", wakeHandler, Pace::quick},
      {"/wake/PC 1", wakeHandler, Pace::quick},
      {"/wakeall", wakeAllHandler, Pace::waits},
      {"/manage", manageHandler, Pace::quick},
      {"/", manageHandler, Pace::quick},
      {"/add", addHandler, Pace::quick},
      {"/remove", removeHandler, Pace::quick},
      // Exact patterns take only their own path; the rest falls to "/".
      {"/login/", manageHandler, Pace::quick},
      {"/list/x", manageHandler, Pace::quick},
      {"/wakeall/", manageHandler, Pace::quick},
      {"/nowhere", manageHandler, Pace::quick},
  };
  for (const auto& [path, handler, pace] : cases) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    http::Response response;
    const http::Route* route = router.route(request, response);
    ASSERT_NE(route, nullptr) << path;
    // std::function::target gives a pointer only if the stored callable has exactly the named
    // type. A handler registered as a lambda or other wrapper would give null here, even if it
    // called the right function.
    const HandlerFunction* target = route->handler.target<HandlerFunction>();
    ASSERT_NE(target, nullptr) << path;
    EXPECT_EQ(*target, handler) << path;
    EXPECT_EQ(route->pace, pace) << path;
  }
}

TEST(RegisterRoutes, SubtreesWithoutTheirSlashAreRedirected) {
  http::Router router;
  registerRoutes(router);
  // Both paths are registered only with a trailing slash, so "/static" must lead to a 301 with
  // Location "/static/" and not fall through to "/", as "/nowhere" does.
  for (const std::string path : {"/static", "/wake"}) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    http::Response response;
    EXPECT_EQ(router.route(request, response), nullptr) << path;
    EXPECT_EQ(response.status, 301) << path;
    EXPECT_EQ(response.headers.get("Location"), path + "/");
  }
}

}  // namespace
