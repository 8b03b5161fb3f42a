#pragma once

#include <functional>

#include "http/request.hpp"
#include "http/response.hpp"

namespace http {

// A route's handler: builds the answer to one request. It never knows which protocol carries it.
using Handler = std::function<void(Response&, const Request&)>;

}  // namespace http
