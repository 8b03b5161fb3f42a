#pragma once

#include <string>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::service {

// The "/static/" route: serves the files below `staticRoot`, with the prefix taken off the
// request path. Needs no session.
void staticHandler(http::Response& response, const http::Request& request,
                   const std::string& staticRoot);

}  // namespace lupre::service
