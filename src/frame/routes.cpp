#include "frame/routes.hpp"

#include "access/login.hpp"
#include "access/logout.hpp"
#include "frame/static_route.hpp"
#include "registry/endpoints.hpp"
#include "registry/manage_page.hpp"
#include "wake/endpoints.hpp"

void registerRoutes(http::Router& router) {
  using http::Pace;
  router.handle("/login", loginHandler, Pace::heavy);  // bcrypt
  router.handle("/logout", logoutHandler, Pace::quick);
  router.handle("/static/", staticHandler, Pace::quick);
  router.handle("/list", listHandler, Pace::waits);
  router.handle("/wake/", wakeHandler, Pace::waits);
  router.handle("/wakeall", wakeAllHandler, Pace::waits);
  router.handle("/manage", manageHandler, Pace::waits);
  router.handle("/", manageHandler, Pace::waits);
  router.handle("/add", addHandler, Pace::waits);
  router.handle("/remove", removeHandler, Pace::waits);
}
