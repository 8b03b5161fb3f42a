#include "support/answer_here.hpp"

using namespace lupre;

namespace testing_support {

http::Response answerHere(const http::Handler& handler, const http::Request& request) {
  http::Response response;
  http::Outcome outcome = handler(response, request);
  if (!outcome.moves()) {
    return response;
  }
  http::Response moved;
  outcome.takeRest()(moved, request);
  return moved;
}

}  // namespace testing_support
