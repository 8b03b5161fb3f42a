/*
 * Turns a connection's limits into nghttp2 submissions that are queued on the session and go out
 * when the session next sends.
 */
#include "protocol/http2_settings.hpp"

#include <iterator>

namespace lupre::protocol {

int submitServerSettings(nghttp2_session* session, const Limits& limits) {
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, limits.http2MaxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(limits.http2StreamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(limits.maxHeaderSize)},
  };
  if (const int failed =
          nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, std::size(settings))) {
    return failed;
  }
  // Stream 0 stands for the connection itself. SETTINGS_INITIAL_WINDOW_SIZE reaches only the
  // streams' windows, so the connection's needs this call.
  return nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0,
                                               limits.http2ConnectionWindow);
}

}  // namespace lupre::protocol
