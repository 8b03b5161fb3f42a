#pragma once

#include <string>
#include <string_view>

#include "access/session_table.hpp"
#include "http/request.hpp"

namespace testing_support {

// The token of the session that `logIn` opens.
inline constexpr std::string_view sessionToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Opens the session of `sessionToken` for "admin" in `sessions`, as a successful login would,
// so that requests that present it pass the guard.
inline void logIn(lupre::access::SessionTable& sessions) {
  sessions.insert(std::string(sessionToken), "admin");
}

// The value of the Cookie field that presents that session.
inline std::string sessionCookie() {
  return "session=" + std::string(sessionToken);
}

inline void presentSession(lupre::http::Request& request) {
  request.headers.add("Cookie", sessionCookie());
}

}  // namespace testing_support
