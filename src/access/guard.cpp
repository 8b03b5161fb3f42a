#include "access/guard.hpp"

#include <optional>
#include <string>

#include "access/session_cookie.hpp"
#include "http/answer_mark.hpp"
#include "http/answers.hpp"

namespace lupre::access {

bool isAuthenticated(const http::Request& request, const SessionTable& sessions) {
  const std::optional<std::string> token = findSessionCookie(request);
  return token && !token->empty() && sessions.contains(*token);
}

namespace {

// What a session shows stays out of every cache, so that after a logout neither the back
// button nor a cache between browser and service shows it again.
constexpr http::AnswerMark keptOutOfCaches{"Cache-Control", "no-store"};

}  // namespace

http::Outcome SessionRequired::operator()(http::Response& response,
                                          const http::Request& request) const {
  if (!isAuthenticated(request, sessions)) {
    http::redirect(response, request, "/login", 303);
    return http::markEveryAnswer(http::answered, response, keptOutOfCaches);
  }
  return http::markEveryAnswer(handler(response, request), response, keptOutOfCaches);
}

}  // namespace lupre::access
