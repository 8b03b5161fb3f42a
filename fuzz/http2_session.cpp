// An HTTP/2 server session with the service's settings, fed the client's bytes without a
// socket. The connection class reads from its TLS socket itself, so this drives nghttp2 through
// its own session API: the requests it gives are read as the connection reads them (fields into
// a Request, the path through the target parser) and each is answered with a body, so the
// sending side runs too.
#include <nghttp2/nghttp2.h>

#include <map>
#include <optional>

#include "http/url_path.hpp"
#include "support/input.hpp"
#include "wire/http2_response_fields.hpp"
#include "wire/http2_settings.hpp"

namespace {

constexpr std::string_view clientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::string_view answer = "hello from the fuzz target\n";

struct Session {
  std::map<std::int32_t, http::Request> requests;
  std::map<std::int32_t, std::size_t> sent;
};

Session& sessionOf(void* userData) {
  return *static_cast<Session*>(userData);
}

int beginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    sessionOf(userData).requests[frame->hd.stream_id] = http::Request();
  }
  return 0;
}

int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
           std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength, std::uint8_t,
           void* userData) {
  auto& requests = sessionOf(userData).requests;
  const auto found = requests.find(frame->hd.stream_id);
  if (found == requests.end() || frame->headers.cat != NGHTTP2_HCAT_REQUEST) {
    return 0;
  }
  const std::string_view key = fuzz::bytesOf(name, nameLength);
  const std::string_view text = fuzz::bytesOf(value, valueLength);
  http::Request& request = found->second;
  if (key == ":method") {
    request.method = text;
  } else if (key == ":path") {
    request.target = text;
  } else if (key == ":authority") {
    request.host = text;
  } else if (!key.starts_with(':')) {
    request.headers.add(std::string(key), std::string(text));
  }
  return 0;
}

int dataChunk(nghttp2_session*, std::uint8_t, std::int32_t streamId, const std::uint8_t* data,
              std::size_t length, void* userData) {
  auto& requests = sessionOf(userData).requests;
  if (const auto found = requests.find(streamId); found != requests.end()) {
    found->second.body.append(fuzz::bytesOf(data, length));
  }
  return 0;
}

ssize_t readAnswer(nghttp2_session*, std::int32_t streamId, std::uint8_t* buffer,
                   std::size_t length, std::uint32_t* flags, nghttp2_data_source*, void* userData) {
  std::size_t& sent = sessionOf(userData).sent[streamId];
  const std::string_view rest = answer.substr(std::min(sent, answer.size()));
  const std::size_t n = std::min(length, rest.size());
  rest.copy(reinterpret_cast<char*>(buffer), n);
  sent += n;
  if (sent >= answer.size()) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
  }
  return static_cast<ssize_t>(n);
}

int frameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
  if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
    return 0;
  }
  auto& requests = sessionOf(userData).requests;
  const auto found = requests.find(frame->hd.stream_id);
  if (found == requests.end()) {
    return 0;
  }
  const http::Request& request = found->second;
  http::Response response;
  response.status = http::parseTarget(request.target, request.method) ? 200 : 400;
  response.body.write(answer);
  // The connection's own field list: ":status", then "content-length".
  http::ResponseFields fields;
  const std::vector<nghttp2_nv>& list = fields.fill(response);
  nghttp2_data_provider provider{};
  provider.read_callback = readAnswer;
  nghttp2_submit_response(session, frame->hd.stream_id, list.data(), list.size(), &provider);
  return 0;
}

int streamClosed(nghttp2_session*, std::int32_t streamId, std::uint32_t, void* userData) {
  sessionOf(userData).requests.erase(streamId);
  sessionOf(userData).sent.erase(streamId);
  return 0;
}

nghttp2_session* newServerSession(Session& state) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, beginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, frameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, dataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, streamClosed);
  nghttp2_session* session = nullptr;
  nghttp2_session_server_new(&session, callbacks, &state);
  nghttp2_session_callbacks_del(callbacks);
  http::submitServerSettings(session);  // the connection's own settings
  return session;
}

// Takes everything the session wants to send; false once it fails.
bool drain(nghttp2_session* session) {
  for (;;) {
    const std::uint8_t* bytes = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session, &bytes);
    if (n <= 0) {
      return n == 0;
    }
  }
}

}  // namespace

// The client preface comes first so that the input is frames from its first byte on; the first
// byte picks the size of the pieces the frames arrive in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 32 * 64;
  std::string input(clientPreface);
  input.append(fuzz::bytesOf(data + 1, size - 1));
  Session state;
  nghttp2_session* session = newServerSession(state);
  std::string_view rest = input;
  bool open = drain(session);
  while (open && !rest.empty()) {
    const std::size_t take = std::min(piece, rest.size());
    const ssize_t used =
        nghttp2_session_mem_recv(session, reinterpret_cast<const std::uint8_t*>(rest.data()), take);
    rest.remove_prefix(take);
    open = used >= 0 && drain(session);
  }
  nghttp2_session_del(session);
  return 0;
}
