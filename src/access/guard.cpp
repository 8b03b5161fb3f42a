#include "access/guard.hpp"

#include <optional>
#include <string>

#include "access/session_cookie.hpp"
#include "http/answers.hpp"

bool isAuthenticated(const http::Request& request, const SessionTable& sessions) {
  const std::optional<std::string> token = findSessionCookie(request);
  return token && !token->empty() && sessions.contains(*token);
}

void SessionRequired::operator()(http::Response& response, const http::Request& request) const {
  // What a session shows stays out of every cache, so that after a logout neither the back
  // button nor a cache between browser and service shows it again.
  response.headers.set("Cache-Control", "no-store");
  if (!isAuthenticated(request, sessions)) {
    http::redirect(response, request, "/login", 303);
    return;
  }
  handler(response, request);
}
