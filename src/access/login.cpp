#include "access/login.hpp"

#include <optional>
#include <string>

#include "access/client_key.hpp"
#include "access/login_page.hpp"
#include "access/password.hpp"
#include "access/session_cookie.hpp"
#include "access/session_table.hpp"
#include "access/session_token.hpp"
#include "base/log.hpp"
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
                 const LoginContext& context, const std::string& key, std::string userName) {
  const std::optional<std::string> token = generateSessionToken();
  if (!token) {
    logLine("error generating session token: the random source failed");
    http::error(response, "Sitzung konnte nicht angelegt werden", 500);
    return;
  }
  sessionTable().insert(*token, std::move(userName));
  addLoginCookie(response, *token, isSecureLoginCookie(request, context.productive));
  context.lockout.clear(key);
  http::redirect(response, request, "/manage", 303);
}

}  // namespace

void answerLogin(http::Response& response, const http::Request& request,
                 const LoginContext& context) {
  const std::string key = clientKey(request.remoteAddr);
  if (context.lockout.isLockedOut(key)) {
    http::error(response, "Zu viele Fehlversuche. Bitte versuch es später erneut.", 429);
    return;
  }
  if (request.method != "POST") {
    answerLoginPage(response);
    return;
  }
  // An unreadable form is no error here: whatever fields could be read take part.
  const http::Form form = http::readForm(request);
  const std::string_view userName = form.value("username");
  // The user name decides first, so a wrong one costs no bcrypt run.
  if (userName == context.userName &&
      matchesPasswordHash(form.value("password"), context.passwordHash)) {
    openSession(response, request, context, key, std::string(userName));
    return;
  }
  context.lockout.recordFailure(key);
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
