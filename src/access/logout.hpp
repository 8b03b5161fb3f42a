#pragma once

#include "access/session_table.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::access {

// "/logout", every method, no guard: ends the session the request presents (if any) in
// `sessions`, sends the clearing cookie when a session cookie came, and redirects (303) to "/".
void logoutHandler(http::Response& response, const http::Request& request, SessionTable& sessions);

}  // namespace lupre::access
