#pragma once

#include <functional>
#include <string_view>

#include "access/lockout.hpp"
#include "access/session_table.hpp"
#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::access {

// What a login is checked against, where its failures are counted and where its session opens.
struct LoginContext {
  std::string_view userName;
  std::string_view passwordHash;
  bool productive = false;
  // Asked at each successful login: whether a productive service leaves "; Secure" off the
  // cookie of a plain-HTTP client (behind a trusted proxy that itself speaks plain HTTP).
  std::function<bool()> forceInsecureCookie;
  LoginLockout& lockout;
  SessionTable& sessions;
};

// "/login", every method: 429 while the client is locked out; the login page for anything but
// POST; for POST the check of "username" and "password", giving the session cookie and a 303 to
// "/manage", or 401. Quick: a POST with the right user name moves to the heavy pool for its
// bcrypt comparison, so what `context` names must outlive the move.
http::Outcome answerLogin(http::Response& response, const http::Request& request,
                          const LoginContext& context);

}  // namespace lupre::access
