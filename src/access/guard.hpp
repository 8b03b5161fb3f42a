#pragma once

#include "http/request.hpp"
#include "http/response.hpp"

// True when the request carries a session cookie whose value is, at this moment, a valid token.
bool isAuthenticated(const http::Request& request);

// The guard rule, the first step of every protected handler: true when the request carries a
// valid session; otherwise the answer becomes the 303 redirect to "/login" and the caller stops.
bool requireSession(http::Response& response, const http::Request& request);
