#pragma once

#include <string_view>

#include "http/outcome.hpp"
#include "http/response.hpp"

namespace lupre::http {

// A field that a route policy puts on every answer of the handler it wraps, ahead of the
// handler's own fields. Both texts are constants: a moved answer is marked later.
struct AnswerMark {
  std::string_view name;
  std::string_view value;
};

// `outcome`, the handler's, with `mark` on its answer wherever that answer is written: in
// `response` at once when the handler answered there, else in the fresh response its moved
// continuation answers in, after it. So a policy writes nothing before the handler does, and
// has nothing to take back when it moves.
Outcome markEveryAnswer(Outcome outcome, Response& response, AnswerMark mark);

}  // namespace lupre::http
