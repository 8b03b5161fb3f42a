#include "service/routes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "access/cross_site.hpp"
#include "access/guard.hpp"
#include "access/login.hpp"
#include "access/logout.hpp"
#include "access/session_table.hpp"
#include "http/router.hpp"
#include "registry/endpoints.hpp"
#include "registry/machine_registry.hpp"
#include "registry/manage_page.hpp"
#include "service/static_route.hpp"
#include "support/service_routes.hpp"
#include "wake/endpoints.hpp"

namespace {

using HandlerFunction = void (*)(http::Response&, const http::Request&);

// The policies of a route, read back from its handler: each policy wraps the next.
struct Policies {
  bool session = false;
  bool sameOrigin = false;
  bool postsOnly = false;
  HandlerFunction handler = nullptr;
};

Policies readPolicies(const http::Handler& outer) {
  Policies found;
  const http::Handler* current = &outer;
  if (const auto* guard = current->target<SessionRequired>()) {
    found.session = true;
    current = &guard->handler;
  }
  if (const auto* refusal = current->target<SameOriginRequired>()) {
    found.sameOrigin = true;
    found.postsOnly = refusal->postsOnly;
    current = &refusal->handler;
  }
  if (const auto* plain = current->target<HandlerFunction>()) {
    found.handler = *plain;
  }
  return found;
}

struct Expected {
  std::string path;
  HandlerFunction handler;
  http::Pace pace;
  bool session;
  bool sameOrigin;  // refuses cross-site requests
  bool postsOnly = false;
};

TEST(RegisterRoutes, EveryPathReachesItsHandlerOnItsPace) {
  http::Router router;
  registerRoutes(router);
  using http::Pace;
  const Expected cases[] = {
      {"/login", loginHandler, Pace::quick, false, true, true},
      {"/logout", logoutHandler, Pace::quick, false, true},
      {"/static/", staticHandler, Pace::quick, false, false},
      {"/static/css/bootstrap.min.css", staticHandler, Pace::quick, false, false},
      {"/list", listHandler, Pace::quick, true, false},
      {"/wake/", wakeHandler, Pace::quick, true, true},
      {"/wake/PC 1", wakeHandler, Pace::quick, true, true},
      {"/wakeall", wakeAllHandler, Pace::waits, true, true},
      {"/manage", manageHandler, Pace::quick, true, false},
      {"/", manageHandler, Pace::quick, true, false},
      {"/add", addHandler, Pace::changes, true, true},
      {"/remove", removeHandler, Pace::changes, true, true},
      // Exact patterns take only their own path; the rest falls to "/".
      {"/login/", manageHandler, Pace::quick, true, false},
      {"/list/x", manageHandler, Pace::quick, true, false},
      {"/wakeall/", manageHandler, Pace::quick, true, false},
      {"/nowhere", manageHandler, Pace::quick, true, false},
  };
  for (const auto& [path, handler, pace, session, sameOrigin, postsOnly] : cases) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    http::Response response;
    const http::Route* route = router.route(request, response);
    ASSERT_NE(route, nullptr) << path;
    const Policies policies = readPolicies(route->handler);
    EXPECT_EQ(policies.handler, handler) << path;
    EXPECT_EQ(policies.session, session) << path;
    EXPECT_EQ(policies.sameOrigin, sameOrigin) << path;
    EXPECT_EQ(policies.postsOnly, postsOnly) << path;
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

// The guard runs first and alone: without a valid session no guarded route reads, changes or
// wakes anything, whatever else the request carries (a cross-site mark included). The wake
// routes are checked the same way inside a private network (wake/routes_test.cpp).
TEST(RegisterRoutes, WithoutSessionEveryGuardedRouteOnlyRedirects) {
  const MachineTable before = {{"old", "00:11:22:33:44:55"}};
  machineRegistry().replaceAll(before);
  const std::string token(64, 'a');
  for (const char* path : {"/list", "/manage", "/", "/add", "/remove"}) {
    for (const char* cookie : {"", "session=", "session=0000", "Session="}) {
      for (const bool crossSite : {false, true}) {
        http::Request request;
        request.method = "POST";
        request.path = path;
        request.target = std::string(path) + "?name=pc&mac=00:11:22:33:44:66";
        request.rawQuery = "name=pc&mac=00:11:22:33:44:66";
        request.host = "pc:8443";
        if (*cookie != '\0') {
          request.headers.add("Cookie", std::string(cookie) + (cookie[0] == 'S' ? token : ""));
        }
        if (crossSite) {
          request.headers.add("Sec-Fetch-Site", "cross-site");
        }
        const http::Response response = testing_support::answerByRoutes(request);
        const std::string shown = std::string(path) + " with \"" + cookie + "\"";
        EXPECT_EQ(response.status, 303) << shown;
        EXPECT_EQ(response.headers.get("Location"), "/login") << shown;
        EXPECT_EQ(response.body.text().find("WoL Manager"), std::string::npos) << shown;
        EXPECT_EQ(response.body.text().find('{'), std::string::npos) << shown;
        MachineTable now;
        machineRegistry().read([&](const MachineTable& machines) { now = machines; });
        EXPECT_EQ(now, before) << shown;
      }
    }
  }
}

}  // namespace
