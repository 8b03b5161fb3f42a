#include "http/outcome.hpp"

#include <cassert>

namespace lupre::http {

Outcome Outcome::moveTo(const Response& unwritten, Pace pace, Continuation rest) {
  assert(unwritten.isFresh() && "a handler moves before it writes its answer");
  if (!unwritten.isFresh()) {
    rest = Continuation();  // unrun: what it holds goes back now
    Outcome fault(answered);
    fault.movedAfterWriting_ = true;
    return fault;
  }
  return {pace, std::move(rest)};
}

}  // namespace lupre::http
