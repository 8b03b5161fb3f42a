/*
 * Checks that a header mark wrapped around a handler ends up on its answer exactly once, whether
 * the handler writes the answer itself or hands the writing on through a move. Small handlers are
 * wrapped in two marks, run to a finished response, and the header fields are compared as an
 * ordered list.
 */
#include "http/answer_mark.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/handler.hpp"
#include "support/answer_here.hpp"

using namespace lupre;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Keeps order and duplicates, so comparing the result also catches a misplaced or repeated mark.
Fields fieldsOf(const http::Response& response) {
  Fields fields;
  for (const http::Headers::Field& field : response.headers.fields()) {
    fields.emplace_back(field.name, field.value);
  }
  return fields;
}

void writeAnswer(http::Response& response, const http::Request& /*unused*/) {
  response.headers.set("Content-Type", "application/json");
  response.headers.add("Vary", "Accept");
  response.body.write("{}");
}

// The same answer, written at once or after a move, as the two paths of a quick handler.
http::Handler answering(bool moves) {
  return [moves](http::Response& response, const http::Request& request) {
    if (moves) {
      // Nothing is written here: writeAnswer travels in the outcome, and the marks must still
      // reach what it writes.
      return http::Outcome::moveTo(response, http::Pace::waits, writeAnswer);
    }
    writeAnswer(response, request);
    return http::Outcome(http::answered);
  };
}

// Two policies in a row, as the route table stacks them.
http::Handler marked(http::Handler inner) {
  return [inner = std::move(inner)](http::Response& response, const http::Request& request) {
    // The inner mark is applied first, so X-Outer lands ahead of X-Inner.
    return http::markEveryAnswer(
        http::markEveryAnswer(inner(response, request), response, {"X-Inner", "1"}), response,
        {"X-Outer", "2"});
  };
}

TEST(AnswerMark, PutsEachMarkOnceAheadOfTheAnswerOnBothPaths) {
  const Fields expected = {
      {"X-Outer", "2"}, {"X-Inner", "1"}, {"Content-Type", "application/json"}, {"Vary", "Accept"}};
  for (const bool moves : {false, true}) {
    const http::Response response =
        testing_support::answerHere(marked(answering(moves)), http::Request());
    EXPECT_EQ(fieldsOf(response), expected) << (moves ? "moved" : "at once");
    EXPECT_EQ(response.body.text(), "{}");
  }
}

// The handler's two X-Inner values both give way to the mark's single "1".
TEST(AnswerMark, LeavesOneFieldOfItsNameWithItsOwnValue) {
  const http::Handler ownMark = [](http::Response& response, const http::Request&) {
    response.headers.add("X-Inner", "handler's");
    response.headers.add("X-Inner", "again");
  };
  const http::Response response = testing_support::answerHere(marked(ownMark), http::Request());
  EXPECT_EQ(fieldsOf(response), (Fields{{"X-Outer", "2"}, {"X-Inner", "1"}}));
}

}  // namespace
