#include "service/routes.hpp"

#include "access/cross_site.hpp"
#include "access/guard.hpp"
#include "access/login.hpp"
#include "access/logout.hpp"
#include "registry/endpoints.hpp"
#include "registry/manage_page.hpp"
#include "service/static_route.hpp"
#include "wake/endpoints.hpp"

namespace lupre::service {

namespace {

// `handler` as a route's handler, with `parts` of the service handed to it after the request.
// They are held by reference: the service outlives its routes.
template <typename Function, typename... Parts>
http::Handler bound(Function handler, Parts&... parts) {
  return [handler, &parts...](http::Response& response, const http::Request& request) {
    return handler(response, request, parts...);
  };
}

// A login is checked against the settings as they stand when it arrives; the cookie switch is
// read when it succeeds.
http::Outcome loginHandler(http::Response& response, const http::Request& request,
                           const Settings& settings, access::LoginLockout& lockout,
                           access::SessionTable& sessions) {
  return access::answerLogin(response, request,
                             {settings.userName, settings.passwordHash, settings.productive,
                              readForceInsecureCookie, lockout, sessions});
}

}  // namespace

void registerRoutes(http::Router& router, Service& service) {
  using http::Pace;
  const access::SessionTable& sessions = service.sessions;
  registry::MachineRegistry& registry = service.registry;
  // Each route's policy stands here: the guard (needsSession) on everything but the login, the
  // logout and the static files; the cross-site refusal (sameOrigin) after it on every route
  // that acts, and on the login's POST, so that no other site's page can use the cookie or
  // count failures against the administrator's own address. Quick handlers that find the
  // registry busy (a wake-all holds it) move to the worker pool, and a login's bcrypt
  // comparison moves to the heavy pool.
  router.handle("/login",
                access::sameOriginPosts(
                    bound(loginHandler, service.settings, service.lockout, service.sessions)),
                Pace::quick);
  router.handle("/logout", access::sameOrigin(bound(access::logoutHandler, service.sessions)),
                Pace::quick);
  router.handle("/static/", bound(staticHandler, service.settings.staticRoot), Pace::quick);
  router.handle("/list", access::needsSession(sessions, bound(registry::listHandler, registry)),
                Pace::quick);
  router.handle("/wake/",
                access::needsSession(sessions, access::sameOrigin(bound(wake::answerWake, registry,
                                                                        service.wakeTargets))),
                Pace::quick);
  router.handle(
      "/wakeall",
      access::needsSession(
          sessions, access::sameOrigin(bound(wake::answerWakeAll, registry, service.wakeTargets))),
      Pace::waits);  // one send per machine
  router.handle("/manage", access::needsSession(sessions, bound(registry::manageHandler, registry)),
                Pace::quick);
  router.handle("/", access::needsSession(sessions, bound(registry::manageHandler, registry)),
                Pace::quick);
  router.handle(
      "/add",
      access::needsSession(
          sessions, access::sameOrigin(bound(registry::addHandler, service.machineFileWriter))),
      Pace::changes);  // waits for the disk
  router.handle(
      "/remove",
      access::needsSession(
          sessions, access::sameOrigin(bound(registry::removeHandler, service.machineFileWriter))),
      Pace::changes);
}

}  // namespace lupre::service
