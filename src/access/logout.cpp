#include "access/logout.hpp"

#include "access/session_cookie.hpp"
#include "access/session_table.hpp"
#include "http/answers.hpp"

void logoutHandler(http::Response& response, const http::Request& request) {
  if (const std::optional<std::string> token = findSessionCookie(request)) {
    sessionTable().remove(*token);
    addClearingCookie(response);
  }
  http::redirect(response, request, "/", 303);
}
