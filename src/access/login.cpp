#include "access/login.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "access/login_page.hpp"
#include "access/password.hpp"
#include "access/session_cookie.hpp"
#include "access/session_token.hpp"
#include "base/client_key.hpp"
#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/form.hpp"
#include "http/frame_refusal.hpp"

namespace lupre::access {

namespace {

void answerLoginPage(http::Response& response) {
  response.status = 200;
  response.headers.set("Content-Type", "text/html");
  http::refuseFraming(response);
  response.body.write(loginPage);
}

void openSession(http::Response& response, const http::Request& request,
                 const LoginContext& context, LoginLockout::Guess& guess, std::string userName) {
  const std::optional<std::string> token = generateSessionToken();
  if (!token) {
    base::logLine("error generating session token: the random source failed");
    http::error(response, "Sitzung konnte nicht angelegt werden", 500);
    return;  // the guess gives its slot back: neither counted nor cleared
  }
  context.sessions.insert(*token, std::move(userName));
  addLoginCookie(response, *token,
                 isSecureLoginCookie(request, context.productive, context.forceInsecureCookie()));
  guess.succeeded();
  base::logLine("login: " + request.remoteAddr + " logged in");
  http::redirect(response, request, "/manage", 303);
}

void answerLockedOut(http::Response& response) {
  http::error(response, "Zu viele Fehlversuche. Bitte versuch es später erneut.", 429);
}

// No answer of the login, the page included, is for a cache to keep or show again.
void keepOutOfCaches(http::Response& response) {
  response.headers.set("Cache-Control", "no-store");
}

void refuseLogin(http::Response& response, LoginLockout::Guess& guess) {
  guess.failed();
  http::error(response, "Login fehlgeschlagen", 401);
}

// The rest of a POST whose user name is right, on the heavy pool: the bcrypt comparison.
void checkPassword(http::Response& response, const http::Request& request,
                   const LoginContext& context, LoginLockout::Guess& guess,
                   const http::Form& form) {
  keepOutOfCaches(response);
  if (matchesPasswordHash(form.value("password"), context.passwordHash)) {
    openSession(response, request, context, guess, std::string(form.value("username")));
    return;
  }
  refuseLogin(response, guess);
}

}  // namespace

http::Outcome answerLogin(http::Response& response, const http::Request& request,
                          const LoginContext& context) {
  const std::string key = base::clientKey(request.remoteAddr);
  if (request.method != "POST") {
    keepOutOfCaches(response);
    if (context.lockout.isLockedOut(key)) {
      answerLockedOut(response);
    } else {
      answerLoginPage(response);
    }
    return http::answered;
  }
  // The guess is taken as the request arrives, before its form is read. The comparison's
  // continuation owns it, so that it is counted once per request, and given back should the
  // continuation never run.
  std::optional<LoginLockout::Guess> guess = context.lockout.takeGuess(key);
  if (!guess) {
    keepOutOfCaches(response);
    answerLockedOut(response);
    return http::answered;
  }
  // An unreadable form is no error here: whatever fields could be read take part.
  http::Form form = http::readForm(request);
  // The user name decides first, so a wrong one costs no bcrypt run.
  if (form.value("username") != context.userName) {
    keepOutOfCaches(response);
    refuseLogin(response, *guess);
    return http::answered;
  }
  return http::Outcome::moveTo(response, http::Pace::heavy,
                               [context, form = std::move(form), guess = std::move(*guess)](
                                   http::Response& moved, const http::Request& asked) mutable {
                                 checkPassword(moved, asked, context, guess, form);
                               });
}

}  // namespace lupre::access
