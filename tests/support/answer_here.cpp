/*
 * Runs a handler and, if it asks to move, its continuation right after it on the same response.
 */
#include "support/answer_here.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace testing_support {

http::Response answerHere(const http::Handler& handler, const http::Request& request) {
  http::Response response;
  http::Outcome outcome = handler(response, request);
  if (outcome.moves()) {
    // These checks show the response is still untouched; a failure is recorded, yet the
    // continuation runs.
    EXPECT_EQ(response.status, 200) << "written before the move";
    EXPECT_TRUE(response.headers.empty()) << "written before the move";
    EXPECT_TRUE(response.body.empty()) << "written before the move";
    outcome.takeRest()(response, request);
  }
  return response;
}

}  // namespace testing_support
