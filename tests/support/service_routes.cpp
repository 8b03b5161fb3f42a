/*
 * Returns the handler's answer, run on the calling thread, when the route table matches a request,
 * and otherwise the response that the router was handed.
 */
#include "support/service_routes.hpp"

#include "service/routes.hpp"
#include "support/answer_here.hpp"

using namespace lupre;

namespace testing_support {

ServiceRoutes::ServiceRoutes() {
  service::registerRoutes(router_, service);
}

http::Response ServiceRoutes::answer(const http::Request& request) const {
  http::Response response;
  if (const http::Route* route = router_.route(request, response)) {
    return answerHere(route->handler, request);
  }
  return response;
}

}  // namespace testing_support
