#pragma once

#include <utility>

#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

// The session cookie travels with top-level navigations from other sites, so a state change must
// not follow a request that the browser marks as cross-site: a "Sec-Fetch-Site" of "cross-site",
// or an "Origin" (the opaque "null" included) whose host and port are not the request's own.
// Requests without those fields, as scripts send them, pass.
bool isCrossSite(const http::Request& request);

// The cross-site refusal as a route policy: a cross-site request gets 403 "cross-site request
// refused" and `handler` does not run.
struct SameOriginRequired {
  http::Handler handler;
  void operator()(http::Response& response, const http::Request& request) const;
};

inline http::Handler sameOrigin(http::Handler handler) {
  return SameOriginRequired{std::move(handler)};
}
