#pragma once

#include <utility>

#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::access {

// The session cookie travels with top-level navigations from other sites, so nothing may act on
// a request that comes from another site's page: a "Sec-Fetch-Site" other than "same-origin" or
// "none", or, without that field, an "Origin" (the opaque "null" included) or else a "Referer"
// that does not name the request's own scheme, host and port. Requests with none of these
// fields, as scripts send them, pass.
bool isCrossSite(const http::Request& request);

// The cross-site refusal as a route policy: a cross-site request gets 403 "cross-site request
// refused" and `handler` does not run. With `postsOnly`, only a POST (the exact method) is
// checked: the route's other methods only show a page.
struct SameOriginRequired {
  http::Handler handler;
  bool postsOnly = false;
  http::Outcome operator()(http::Response& response, const http::Request& request) const;
};

inline http::Handler sameOrigin(http::Handler handler) {
  return SameOriginRequired{std::move(handler)};
}

inline http::Handler sameOriginPosts(http::Handler handler) {
  return SameOriginRequired{std::move(handler), true};
}

}  // namespace lupre::access
