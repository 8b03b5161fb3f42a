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
      {"/list", listHandler, Pace::waits},
      {"/wake/", wakeHandler, Pace::waits},
      {"/wake/PC 1", wakeHandler, Pace::waits},
      {"/wakeall", wakeAllHandler, Pace::waits},
      {"/manage", manageHandler, Pace::waits},
      {"/", manageHandler, Pace::waits},
      {"/add", addHandler, Pace::waits},
      {"/remove", removeHandler, Pace::waits},
      // Exact patterns take only their own path; the rest falls to "/".
      {"/login/", manageHandler, Pace::waits},
      {"/list/x", manageHandler, Pace::waits},
      {"/wakeall/", manageHandler, Pace::waits},
      {"/nowhere", manageHandler, Pace::waits},
  };
  for (const auto& [path, handler, pace] : cases) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    http::Response response;
    const http::Route* route = router.route(request, response);
    ASSERT_NE(route, nullptr) << path;
    const HandlerFunction* target = route->handler.target<HandlerFunction>();
    ASSERT_NE(target, nullptr) << path;
    EXPECT_EQ(*target, handler) << path;
    EXPECT_EQ(route->pace, pace) << path;
  }
}

TEST(RegisterRoutes, SubtreesWithoutTheirSlashAreRedirected) {
  http::Router router;
  registerRoutes(router);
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
