/*
 * Reads the session token from a request and writes the Set-Cookie fields that hand it out or
 * expire it.
 */
#include "access/session_cookie.hpp"

#include "http/cookies.hpp"

namespace lupre::access {

std::optional<std::string> findSessionCookie(const http::Request& request) {
  return http::findCookie(request, "session");
}

bool isSecureLoginCookie(const http::Request& request, bool productive, bool forceInsecure) {
  return request.tls || (productive && !forceInsecure);
}

std::string loginCookie(std::string_view token, bool secure) {
  // The token goes in unescaped, so it must hold no ";"; the hex tokens of generateSessionToken
  // never do.
  std::string cookie = "session=";
  cookie += token;
  cookie += "; Path=/; HttpOnly";
  if (secure) {
    cookie += "; Secure";
  }
  cookie += "; SameSite=Lax";
  return cookie;
}

void addLoginCookie(http::Response& response, std::string_view token, bool secure) {
  response.headers.add("Set-Cookie", loginCookie(token, secure));
}

void addClearingCookie(http::Response& response) {
  // Name and Path match the login cookie's, since a browser replaces only a cookie that agrees in
  // both.
  response.headers.add("Set-Cookie", std::string(clearingCookie));
}

}  // namespace lupre::access
