/*
 * Queues the server's opening HTTP/2 frames on a session; they go out when the session is next
 * sent from.
 */
#include "wire/http2_settings.hpp"

#include <iterator>

#include "http/request.hpp"

namespace http {

namespace {

constexpr std::int32_t streamWindow = 1 << 20;
constexpr std::int32_t connectionWindow = 16 << 20;

}  // namespace

void submitServerSettings(nghttp2_session* session) {
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, http2MaxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(streamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(maxHeaderSize)},
  };
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  // Stream 0 means the connection itself, whose window SETTINGS cannot change; 16 MiB lets sixteen
  // streams fill their 1 MiB windows at once.
  nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, connectionWindow);
}

}  // namespace http
