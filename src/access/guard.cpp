#include "access/guard.hpp"

#include <optional>
#include <string>

#include "access/session_cookie.hpp"
#include "http/answers.hpp"

namespace lupre::access {

bool isAuthenticated(const http::Request& request, const SessionTable& sessions) {
  const std::optional<std::string> token = findSessionCookie(request);
  return token && !token->empty() && sessions.contains(*token);
}

namespace {

// What a session shows stays out of every cache, so that after a logout neither the back
// button nor a cache between browser and service shows it again.
void keepOutOfCaches(http::Response& response) {
  response.headers.set("Cache-Control", "no-store");
}

}  // namespace

http::Outcome SessionRequired::operator()(http::Response& response,
                                          const http::Request& request) const {
  keepOutOfCaches(response);
  if (!isAuthenticated(request, sessions)) {
    http::redirect(response, request, "/login", 303);
    return http::answered;
  }
  http::Outcome outcome = handler(response, request);
  if (!outcome.moves()) {
    return outcome;
  }
  // A move starts from a fresh answer: the mark is taken back and made first in the moved run.
  response.headers.remove("Cache-Control");
  return http::Outcome::moveTo(
      outcome.pace(),
      [rest = outcome.takeRest()](http::Response& moved, const http::Request& asked) {
        keepOutOfCaches(moved);
        rest(moved, asked);
      });
}

}  // namespace lupre::access
