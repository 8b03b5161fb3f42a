#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::access {

// The value of the request's "session" cookie (the first well-formed one), or nullopt.
std::optional<std::string> findSessionCookie(const http::Request& request);

// Whether the login cookie carries "; Secure": always when the client asked by https (over TLS,
// or so a trusted proxy says); otherwise in productive mode unless `forceInsecure` (the setting
// LUPRE_FORCEINSECURECOOKIE as it reads at this login).
bool isSecureLoginCookie(const http::Request& request, bool productive, bool forceInsecure);

// The Set-Cookie values of the two forms of the session cookie.
std::string loginCookie(std::string_view token, bool secure);
inline constexpr std::string_view clearingCookie =
    "session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax";

// Each adds one Set-Cookie field; fields already there stay.
void addLoginCookie(http::Response& response, std::string_view token, bool secure);
void addClearingCookie(http::Response& response);

}  // namespace lupre::access
