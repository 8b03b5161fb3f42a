#pragma once

#include "http/request.hpp"

namespace lupre::protocol {

// Fills the request's path, rawPath and rawQuery from its target, read as its method reads it.
// False when the target is no valid request target; the request is then refused with 400.
bool applyTarget(http::Request& request);

}  // namespace lupre::protocol
