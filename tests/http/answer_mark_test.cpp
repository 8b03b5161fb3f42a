#include "http/answer_mark.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/handler.hpp"

using namespace lupre;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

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
      return http::Outcome::moveTo(response, http::Pace::waits, writeAnswer);
    }
    writeAnswer(response, request);
    return http::Outcome(http::answered);
  };
}

// Two policies in a row, as the route table stacks them.
http::Handler marked(http::Handler inner) {
  return [inner = std::move(inner)](http::Response& response, const http::Request& request) {
    return http::markEveryAnswer(
        http::markEveryAnswer(inner(response, request), response, {"X-Inner", "1"}), response,
        {"X-Outer", "2"});
  };
}

// The answer as the dispatcher gives it: a moved continuation answers in a fresh response.
http::Response answer(const http::Handler& handler, bool& moved) {
  const http::Request request;
  http::Response response;
  http::Outcome outcome = handler(response, request);
  moved = outcome.moves();
  if (moved) {
    EXPECT_TRUE(response.isFresh()) << "written before the move";
    http::Response fresh;
    outcome.takeRest()(fresh, request);
    return fresh;
  }
  return response;
}

TEST(AnswerMark, PutsEachMarkOnceAheadOfTheAnswerOnBothPaths) {
  const Fields expected = {
      {"X-Outer", "2"}, {"X-Inner", "1"}, {"Content-Type", "application/json"}, {"Vary", "Accept"}};
  for (const bool moves : {false, true}) {
    bool moved = false;
    const http::Response response = answer(marked(answering(moves)), moved);
    EXPECT_EQ(moved, moves);
    EXPECT_EQ(fieldsOf(response), expected) << (moves ? "moved" : "at once");
    EXPECT_EQ(response.body.text(), "{}");
  }
}

TEST(AnswerMark, LeavesOneFieldOfItsNameWithItsOwnValue) {
  const http::Handler ownMark = [](http::Response& response, const http::Request&) {
    response.headers.add("X-Inner", "handler's");
    response.headers.add("X-Inner", "again");
  };
  bool moved = false;
  const http::Response response = answer(marked(ownMark), moved);
  EXPECT_EQ(fieldsOf(response), (Fields{{"X-Outer", "2"}, {"X-Inner", "1"}}));
}

}  // namespace
