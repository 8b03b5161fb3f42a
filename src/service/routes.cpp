#include "service/routes.hpp"

#include "access/cross_site.hpp"
#include "access/guard.hpp"
#include "access/login.hpp"
#include "access/logout.hpp"
#include "registry/endpoints.hpp"
#include "registry/manage_page.hpp"
#include "service/static_route.hpp"
#include "wake/endpoints.hpp"

void registerRoutes(http::Router& router) {
  using http::Pace;
  // Each route's policy stands here: the guard (needsSession) on everything but the login, the
  // logout and the static files; the cross-site refusal (sameOrigin) after it on every route
  // that acts, and on the login's POST, so that no other site's page can use the cookie or
  // count failures against the administrator's own address. Quick handlers that find the
  // registry busy (a wake-all holds it) move to the worker pool, and a login's bcrypt
  // comparison moves to the heavy pool.
  router.handle("/login", sameOriginPosts(loginHandler), Pace::quick);
  router.handle("/logout", sameOrigin(logoutHandler), Pace::quick);
  router.handle("/static/", staticHandler, Pace::quick);
  router.handle("/list", needsSession(listHandler), Pace::quick);
  router.handle("/wake/", needsSession(sameOrigin(wakeHandler)), Pace::quick);
  router.handle("/wakeall", needsSession(sameOrigin(wakeAllHandler)),
                Pace::waits);  // one send per machine
  router.handle("/manage", needsSession(manageHandler), Pace::quick);
  router.handle("/", needsSession(manageHandler), Pace::quick);
  router.handle("/add", needsSession(sameOrigin(addHandler)), Pace::changes);  // waits for the disk
  router.handle("/remove", needsSession(sameOrigin(removeHandler)), Pace::changes);
}
