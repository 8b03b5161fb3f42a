#include "http/answer_mark.hpp"

#include <string>
#include <utility>

namespace lupre::http {

namespace {

void putMark(Response& response, AnswerMark mark) {
  response.headers.setFirst(std::string(mark.name), std::string(mark.value));
}

}  // namespace

Outcome markEveryAnswer(Outcome outcome, Response& response, AnswerMark mark) {
  if (!outcome.moves()) {
    putMark(response, mark);
    return outcome;
  }
  const Pace pace = outcome.pace();
  return Outcome::moveTo(
      response, pace,
      [rest = outcome.takeRest(), mark](Response& moved, const Request& request) mutable {
        rest(moved, request);
        putMark(moved, mark);
      });
}

}  // namespace lupre::http
