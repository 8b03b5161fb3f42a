#pragma once

#include <nghttp2/nghttp2.h>

#include "protocol/limits.hpp"

namespace lupre::protocol {

// Submits the server's SETTINGS on a new session (the stream limit, the stream window, the
// header list limit) and opens the connection's own receive window, all from `limits`.
// Returns nghttp2's error code, or 0.
int submitServerSettings(nghttp2_session* session, const Limits& limits);

}  // namespace lupre::protocol
