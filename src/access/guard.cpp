#include "access/guard.hpp"

#include "access/session_cookie.hpp"
#include "access/session_table.hpp"
#include "http/answers.hpp"

bool isAuthenticated(const http::Request& request) {
  const std::optional<std::string> token = findSessionCookie(request);
  return token && !token->empty() && sessionTable().contains(*token);
}

bool requireSession(http::Response& response, const http::Request& request) {
  if (isAuthenticated(request)) {
    return true;
  }
  http::redirect(response, request, "/login", 303);
  return false;
}
