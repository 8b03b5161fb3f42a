#pragma once

#include "http/handler.hpp"

namespace testing_support {

// The answer of `handler` as the server gives it, all on the calling thread: a move's
// continuation runs here, on a fresh response, as a worker would run it.
lupre::http::Response answerHere(const lupre::http::Handler& handler,
                                 const lupre::http::Request& request);

}  // namespace testing_support
