#pragma once

#include <nghttp2/nghttp2.h>

#include <cstdint>

namespace http {

// The most streams a client may have open on one connection at once.
inline constexpr std::uint32_t http2MaxConcurrentStreams = 250;

// Submits the server's SETTINGS on a new session (the stream limit, a 1 MiB stream window, the
// header list limit) and opens the connection's own receive window to 16 MiB.
void submitServerSettings(nghttp2_session* session);

}  // namespace http
