#pragma once

#include "http/request.hpp"
#include "http/response.hpp"

// The guard rule, the first step of every protected handler: true when the request carries a
// valid session; otherwise the answer becomes the 303 redirect to "/login" and the caller stops.
bool requireSession(http::Response& response, const http::Request& request);
