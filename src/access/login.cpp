#include "access/login.hpp"

#include <memory>
#include <optional>
#include <string>

#include "access/login_page.hpp"
#include "access/password.hpp"
#include "access/session_cookie.hpp"
#include "access/session_table.hpp"
#include "access/session_token.hpp"
#include "base/client_key.hpp"
#include "base/log.hpp"
#include "base/would_block.hpp"
#include "http/answers.hpp"
#include "http/form.hpp"
#include "http/frame_refusal.hpp"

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
    logLine("error generating session token: the random source failed");
    http::error(response, "Sitzung konnte nicht angelegt werden", 500);
    return;  // the guess gives its slot back: neither counted nor cleared
  }
  sessionTable().insert(*token, std::move(userName));
  addLoginCookie(response, *token, isSecureLoginCookie(request, context.productive));
  guess.succeeded();
  http::redirect(response, request, "/manage", 303);
}

void answerLockedOut(http::Response& response) {
  http::error(response, "Zu viele Fehlversuche. Bitte versuch es später erneut.", 429);
}

}  // namespace

void answerLogin(http::Response& response, const http::Request& request,
                 const LoginContext& context) {
  // No answer of the login, the page included, is for a cache to keep or show again.
  response.headers.set("Cache-Control", "no-store");
  const std::string key = clientKey(request.remoteAddr);
  if (request.method != "POST") {
    if (context.lockout.isLockedOut(key)) {
      answerLockedOut(response);
    } else {
      answerLoginPage(response);
    }
    return;
  }
  // The guess is taken as the request arrives, before its form is read. A request that moves
  // to the heavy pool for its comparison starts over there and carries the same guess along.
  std::shared_ptr<LoginLockout::Guess> guess =
      std::static_pointer_cast<LoginLockout::Guess>(takeCarriedOver());
  if (!guess) {
    std::optional<LoginLockout::Guess> taken = context.lockout.takeGuess(key);
    if (!taken) {
      answerLockedOut(response);
      return;
    }
    guess = std::make_shared<LoginLockout::Guess>(std::move(*taken));
  }
  // An unreadable form is no error here: whatever fields could be read take part.
  const http::Form form = http::readForm(request);
  const std::string_view userName = form.value("username");
  // The user name decides first, so a wrong one costs no bcrypt run.
  const bool nameMatches = userName == context.userName;
  if (nameMatches && !mayBlock()) {
    throw WouldBlock(WouldBlock::Kind::heavy, guess);
  }
  if (nameMatches && matchesPasswordHash(form.value("password"), context.passwordHash)) {
    openSession(response, request, context, *guess, std::string(userName));
    return;
  }
  guess->failed();
  http::error(response, "Login fehlgeschlagen", 401);
}

LoginSettings& loginSettings() {
  static LoginSettings instance;
  return instance;
}

void loginHandler(http::Response& response, const http::Request& request) {
  const LoginSettings& current = loginSettings();
  answerLogin(response, request,
              {current.userName, current.passwordHash, current.productive, loginLockout()});
}
