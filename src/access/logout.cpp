/*
 * Ends a session first in the table, then in the browser.
 */
#include "access/logout.hpp"

#include "access/session_cookie.hpp"
#include "http/answers.hpp"

namespace lupre::access {

void logoutHandler(http::Response& response, const http::Request& request, SessionTable& sessions) {
  if (const std::optional<std::string> token = findSessionCookie(request)) {
    sessions.remove(*token);
    // Sent whether or not the table knew the token, which remove does not tell.
    addClearingCookie(response);
  }
  http::redirect(response, request, "/", 303);
}

}  // namespace lupre::access
