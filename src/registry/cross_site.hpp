#pragma once

#include "http/request.hpp"
#include "http/response.hpp"

// The session cookie travels with top-level navigations from other sites, so a state change must
// not follow a request that the browser marks as cross-site: a "Sec-Fetch-Site" of "cross-site",
// or an "Origin" (the opaque "null" included) whose host and port are not the request's own.
// Requests without those fields, as scripts send them, pass. When the request is refused, the
// answer becomes 403 "cross-site request refused" and the result is true; the caller stops.
bool refuseCrossSite(http::Response& response, const http::Request& request);
