#pragma once

#include "http/request.hpp"
#include "http/response.hpp"

namespace testing_support {

// The answer of the service's own route table to `request`, with every route's policy, run on
// the calling thread (a quick route that would wait simply waits there).
http::Response answerByRoutes(const http::Request& request);

}  // namespace testing_support
