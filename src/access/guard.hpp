#pragma once

#include <utility>

#include "access/session_table.hpp"
#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::access {

// True when the request carries a session cookie whose value is, at this moment, a valid token
// of `sessions`.
bool isAuthenticated(const http::Request& request, const SessionTable& sessions);

// The guard rule as a route policy: `handler` runs only for a request with a valid session of
// `sessions`; any other gets the 303 redirect to "/login" and nothing else happens. Every answer
// carries "Cache-Control: no-store", a moved one too. A named type rather than a lambda, so that
// the route table can be read back (and tested) policy by policy.
struct SessionRequired {
  const SessionTable& sessions;
  http::Handler handler;
  http::Outcome operator()(http::Response& response, const http::Request& request) const;
};

inline http::Handler needsSession(const SessionTable& sessions, http::Handler handler) {
  return SessionRequired{sessions, std::move(handler)};
}

}  // namespace lupre::access
