#include "support/service_routes.hpp"

#include "http/router.hpp"
#include "service/routes.hpp"

namespace testing_support {

http::Response answerByRoutes(const http::Request& request) {
  static const http::Router router = [] {
    http::Router routes;
    registerRoutes(routes);
    return routes;
  }();
  http::Response response;
  if (const http::Route* route = router.route(request, response)) {
    route->handler(response, request);
  }
  return response;
}

}  // namespace testing_support
