#include "service/static_route.hpp"

#include <string_view>

#include "files/file_server.hpp"
#include "http/answers.hpp"

namespace lupre::service {

void staticHandler(http::Response& response, const http::Request& request,
                   const std::string& staticRoot) {
  constexpr std::string_view prefix = "/static/";
  // The escaped form is checked too: "/static%2Fx" decodes to a path below the prefix but
  // names no file there.
  if (!request.path.starts_with(prefix) ||
      (!request.rawPath.empty() && !request.rawPath.starts_with(prefix))) {
    http::error(response, "404 page not found", 404);
    return;
  }
  files::serveFiles(response, request, std::string_view(request.path).substr(prefix.size()),
                    staticRoot);
}

}  // namespace lupre::service
