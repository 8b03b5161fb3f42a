#include "service/routes.hpp"

#include "access/cross_site.hpp"
#include "access/guard.hpp"
#include "access/login.hpp"
#include "access/logout.hpp"
#include "registry/endpoints.hpp"
#include "registry/manage_page.hpp"
#include "service/static_route.hpp"
#include "wake/endpoints.hpp"

namespace {

// `handler` as a route's handler, with `parts` of the service handed to it after the request.
// They are held by reference: the service outlives its routes.
template <typename Function, typename... Parts>
http::Handler bound(Function handler, Parts&... parts) {
  return [handler, &parts...](http::Response& response, const http::Request& request) {
    return handler(response, request, parts...);
  };
}

// A login is checked against the settings as they stand when it arrives.
http::Outcome loginHandler(http::Response& response, const http::Request& request,
                           const Settings& settings, LoginLockout& lockout,
                           SessionTable& sessions) {
  return answerLogin(
      response, request,
      {settings.userName, settings.passwordHash, settings.productive, lockout, sessions});
}

}  // namespace

void registerRoutes(http::Router& router, Service& service) {
  using http::Pace;
  const SessionTable& sessions = service.sessions;
  MachineRegistry& registry = service.registry;
  // Each route's policy stands here: the guard (needsSession) on everything but the login, the
  // logout and the static files; the cross-site refusal (sameOrigin) after it on every route
  // that acts, and on the login's POST, so that no other site's page can use the cookie or
  // count failures against the administrator's own address. Quick handlers that find the
  // registry busy (a wake-all holds it) move to the worker pool, and a login's bcrypt
  // comparison moves to the heavy pool.
  router.handle(
      "/login",
      sameOriginPosts(bound(loginHandler, service.settings, service.lockout, service.sessions)),
      Pace::quick);
  router.handle("/logout", sameOrigin(bound(logoutHandler, service.sessions)), Pace::quick);
  router.handle("/static/", bound(staticHandler, service.settings.staticRoot), Pace::quick);
  router.handle("/list", needsSession(sessions, bound(listHandler, registry)), Pace::quick);
  router.handle(
      "/wake/",
      needsSession(sessions, sameOrigin(bound(answerWake, registry, service.wakeTargets))),
      Pace::quick);
  router.handle(
      "/wakeall",
      needsSession(sessions, sameOrigin(bound(answerWakeAll, registry, service.wakeTargets))),
      Pace::waits);  // one send per machine
  router.handle("/manage", needsSession(sessions, bound(manageHandler, registry)), Pace::quick);
  router.handle("/", needsSession(sessions, bound(manageHandler, registry)), Pace::quick);
  router.handle(
      "/add",
      needsSession(sessions, sameOrigin(bound(addHandler, registry, service.machineFileWriter))),
      Pace::changes);  // waits for the disk
  router.handle(
      "/remove",
      needsSession(sessions, sameOrigin(bound(removeHandler, registry, service.machineFileWriter))),
      Pace::changes);
}
