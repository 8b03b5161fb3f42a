#include "frame/routes.hpp"

#include "access/login.hpp"
#include "access/logout.hpp"
#include "frame/static_route.hpp"
#include "registry/endpoints.hpp"
#include "registry/manage_page.hpp"
#include "wake/endpoints.hpp"

void registerRoutes(http::Router& router) {
  using http::Pace;
  // Quick handlers that need the registry while a wake-all holds it move to a worker then.
  router.handle("/login", loginHandler, Pace::heavy);  // bcrypt
  router.handle("/logout", logoutHandler, Pace::quick);
  router.handle("/static/", staticHandler, Pace::quick);
  router.handle("/list", listHandler, Pace::quick);
  router.handle("/wake/", wakeHandler, Pace::quick);
  router.handle("/wakeall", wakeAllHandler, Pace::waits);  // one send per machine
  router.handle("/manage", manageHandler, Pace::quick);
  router.handle("/", manageHandler, Pace::quick);
  router.handle("/add", addHandler, Pace::quick);
  router.handle("/remove", removeHandler, Pace::quick);
}
