#include "protocol/http2_session.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "http/answers.hpp"
#include "http/body_cursor.hpp"
#include "http/complete_response.hpp"
#include "protocol/http2_settings.hpp"
#include "protocol/refusal.hpp"
#include "protocol/request_target.hpp"

namespace lupre::protocol {

namespace {

constexpr std::size_t frameHeaderLength = 9;  // HTTP/2's own, for every frame

std::string_view view(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

base::Error nghttp2Error(std::string_view what, int code) {
  return base::Error("http2: " + std::string(what) + ": " + nghttp2_strerror(code));
}

}  // namespace

// nghttp2 calls back through plain functions; each finds its session in user_data.
struct Http2Callbacks {
  static Http2Session& session(void* userData) { return *static_cast<Http2Session*>(userData); }

  // HTTP/2 wants a HEADERS frame that would open a stream numbered below one already opened to
  // end the connection (PROTOCOL_ERROR); nghttp2 drops such a frame silently, since it cannot
  // tell it from a late one for a stream it has forgotten. Here a frame for a stream the
  // service reset itself is still let through (nghttp2 drops it): the client may have sent it
  // before the reset reached it.
  static int beginFrame(nghttp2_session* nghttp2, const nghttp2_frame_hd* frame, void* userData) {
    if (frame->type != NGHTTP2_HEADERS || frame->stream_id % 2 == 0) {
      return 0;  // even numbers are the server's, which nghttp2 refuses itself
    }
    Http2Session& self = session(userData);
    if (frame->stream_id > self.highestStream_) {
      self.highestStream_ = frame->stream_id;
    } else if (nghttp2_session_find_stream(nghttp2, frame->stream_id) == nullptr &&
               !self.resetStreams_.contains(frame->stream_id)) {
      return nghttp2_session_terminate_session(nghttp2, NGHTTP2_PROTOCOL_ERROR) == 0
                 ? 0
                 : NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  static int beginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST &&
        !session(userData).openExchange(frame->hd.stream_id)) {
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                    std::uint8_t, void* userData) {
    Http2Session& self = session(userData);
    Http2Session::Exchange* exchange = self.findExchange(frame->hd.stream_id);
    if (exchange == nullptr || frame->headers.cat != NGHTTP2_HCAT_REQUEST) {
      return 0;  // trailers carry nothing a handler reads
    }
    // Counted as HTTP/2 counts a header list: each field plus 32 bytes.
    const std::size_t fieldBytes = nameLength + valueLength + 32;
    exchange->headerBytes += fieldBytes;
    if (exchange->headerBytes > self.limits_.maxHeaderSize) {
      exchange->headersTooLarge = true;
      return 0;
    }
    if (exchange->refusedForMemory != 0 ||
        !self.requestMemory_.count(exchange->room,
                                   {exchange->room.fields + fieldBytes, exchange->room.body})) {
      exchange->refusedForMemory = 431;
      return 0;
    }
    const std::string_view key = view(name, nameLength);
    const std::string_view text = view(value, valueLength);
    http::Request& request = exchange->request;
    if (key == ":method") {
      request.method = text;
    } else if (key == ":path") {
      request.target = text;
    } else if (key == ":authority") {
      exchange->authority = text;
    } else if (!key.starts_with(':')) {
      request.headers.add(std::string(key), std::string(text));
    }
    return 0;
  }

  // A request is handed on when it ends; one whose head is refused, as soon as the head is
  // whole, so that its body is never held.
  static int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) {
      return 0;
    }
    Http2Session& self = session(userData);
    Http2Session::Exchange* exchange = self.findExchange(frame->hd.stream_id);
    if (exchange == nullptr) {
      return 0;
    }
    const bool ended = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    const bool headRefused = exchange->headersTooLarge || exchange->refusedForMemory != 0;
    if (!ended && !headRefused) {
      return 0;
    }
    exchange->requestEnded = exchange->requestEnded || ended;
    if (!exchange->delivered) {
      self.deliver(*exchange);
    }
    return 0;
  }

  static int dataChunk(nghttp2_session*, std::uint8_t, std::int32_t streamId,
                       const std::uint8_t* data, std::size_t length, void* userData) {
    Http2Session& self = session(userData);
    Http2Session::Exchange* exchange = self.findExchange(streamId);
    if (exchange == nullptr || exchange->delivered) {
      return 0;  // a body beyond the limit is dropped as it arrives
    }
    http::Request& request = exchange->request;
    if (request.body.size() + length > self.limits_.maxBodySize) {
      request.bodyTooLarge = true;
    } else if (!self.requestMemory_.growBody(exchange->room, request.body,
                                             request.body.size() + length)) {
      exchange->refusedForMemory = 413;
    }
    if (request.bodyTooLarge || exchange->refusedForMemory != 0) {
      self.requestMemory_.dropBody(exchange->room, request.body);
      self.deliver(*exchange);
      return 0;
    }
    request.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int frameSent(nghttp2_session* nghttp2, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type == NGHTTP2_RST_STREAM) {
      session(userData).rememberReset(frame->hd.stream_id);
      return 0;
    }
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    Http2Session::Exchange* exchange = session(userData).findExchange(frame->hd.stream_id);
    if (exchange != nullptr && !exchange->requestEnded) {
      // Answered before the request ended (its body was too large): stop the upload.
      return nghttp2_submit_rst_stream(nghttp2, NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                                       NGHTTP2_NO_ERROR) == 0
                 ? 0
                 : NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  static int streamClosed(nghttp2_session*, std::int32_t streamId, std::uint32_t, void* userData) {
    session(userData).closeExchange(streamId);
    return 0;
  }

  // A DATA frame's length only: its bytes go from the body straight into the output in
  // sendBody, not through nghttp2's frame buffer, which would be one more copy of each answer.
  static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto* exchange = static_cast<Http2Session::Exchange*>(source->ptr);
    if (exchange->resetting) {
      return NGHTTP2_ERR_DEFERRED;  // its answer is gone; its reset is on the way
    }
    const std::size_t n = std::min<std::uint64_t>(length, exchange->unsent);
    exchange->unsent -= n;
    *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
    if (exchange->unsent == 0) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
    }
    return static_cast<ssize_t>(n);
  }

  // Appends one whole DATA frame (nghttp2 pads none: no padding callback is set). Once the
  // output holds a write's worth, nghttp2 is paused, so that no more frames pile up unsent.
  static int sendBody(nghttp2_session*, nghttp2_frame*, const std::uint8_t* frameHeader,
                      std::size_t length, nghttp2_data_source* source, void* userData) {
    auto* exchange = static_cast<Http2Session::Exchange*>(source->ptr);
    Http2Session& self = session(userData);
    Http2Output& output = self.output_;
    const std::size_t writeSize = self.limits_.http2WriteSize;
    const std::size_t start = output.size;
    char* frame = output.extend(frameHeaderLength + length, writeSize);
    std::memcpy(frame, frameHeader, frameHeaderLength);
    self.stalled_.holdFiles(*exchange);  // the cursor opens its file again if it let it go
    const base::Result<std::size_t> read =
        exchange->cursor->read(frame + frameHeaderLength, length);
    if (!read.ok()) {
      output.size = start;
      self.events_.push_back({SessionEvent::fileFailed, read.error().text(), {}});
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets just this stream
    }
    return output.size >= writeSize ? NGHTTP2_ERR_PAUSE : 0;
  }
};

Http2Session::Http2Session(const Limits& limits, Peer peer, nghttp2_mem* memory,
                           base::MemoryPools pools)
    : limits_(limits),
      peer_(std::move(peer)),
      memory_(memory),
      requestMemory_(limits, pools.requests),
      stalled_(limits, pools.stalledAnswers) {}

Http2Session::~Http2Session() {
  nghttp2_session_del(session_);
}

base::Status Http2Session::start() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (const int failed = nghttp2_session_callbacks_new(&callbacks)) {
    return nghttp2Error("callbacks", failed);
  }
  nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, Http2Callbacks::beginFrame);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Http2Callbacks::beginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, Http2Callbacks::header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Http2Callbacks::frameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Http2Callbacks::dataChunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Http2Callbacks::frameSent);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Http2Callbacks::streamClosed);
  nghttp2_session_callbacks_set_send_data_callback(callbacks, Http2Callbacks::sendBody);
  // Closed streams are kept only for the priority tree of RFC 7540, which answers here do not
  // follow; kept, each one's small remains pin a page of what its stream freed.
  nghttp2_option* options = nullptr;
  if (const int failed = nghttp2_option_new(&options)) {
    nghttp2_session_callbacks_del(callbacks);
    return nghttp2Error("options", failed);
  }
  nghttp2_option_set_no_closed_streams(options, 1);
  const int made = nghttp2_session_server_new3(&session_, callbacks, this, options, memory_);
  nghttp2_option_del(options);
  nghttp2_session_callbacks_del(callbacks);
  if (made != 0) {
    session_ = nullptr;
    return nghttp2Error("session", made);
  }
  if (const int failed = submitServerSettings(session_, limits_)) {
    return nghttp2Error("settings", failed);
  }
  return {};
}

// The open exchanges are found through their stream's own pointer in nghttp2, which is gone
// with the stream; `exchanges_` owns them meanwhile.
Http2Session::Exchange* Http2Session::findExchange(std::int32_t streamId) {
  return static_cast<Exchange*>(nghttp2_session_get_stream_user_data(session_, streamId));
}

bool Http2Session::openExchange(std::int32_t streamId) {
  std::shared_ptr<Exchange> exchange = exchanges_.make();
  exchange->streamId = streamId;
  if (nghttp2_session_set_stream_user_data(session_, streamId, exchange.get()) != 0) {
    exchanges_.keep(std::move(exchange));
    return false;  // nghttp2 made no stream for these headers after all
  }
  exchanges_.open(std::move(exchange));
  return true;
}

// A large request's exchange goes, for its memory to go back; others may be kept.
void Http2Session::closeExchange(std::int32_t streamId) {
  Exchange* closing = findExchange(streamId);
  if (closing == nullptr) {
    return;
  }
  stalled_.closing(*closing);
  requestMemory_.count(closing->room, {});
  std::shared_ptr<Exchange> exchange = exchanges_.close(*closing);
  const std::size_t freed = exchange->headerBytes + exchange->request.body.capacity();
  if (freed >= limits_.largeRequest) {
    exchange.reset();
    freed_ += freed;
  } else if (freed <= limits_.keptRequestBytes) {
    exchanges_.keep(std::move(exchange));
  }
}

bool Http2Session::receive(const std::uint8_t* data, std::size_t size) {
  return nghttp2_session_mem_recv(session_, data, size) >= 0;
}

std::optional<Http2Session::Delivery> Http2Session::takeRequest() {
  if (readyTaken_ == ready_.size()) {
    ready_.clear();  // keeps its room for the next burst
    readyTaken_ = 0;
    return std::nullopt;
  }
  return std::move(ready_[readyTaken_++]);
}

std::optional<std::string_view> Http2Session::output() {
  if (broken_) {
    return std::nullopt;
  }
  if (output_.sent < output_.size) {
    return std::string_view(output_.bytes.get() + output_.sent, output_.size - output_.sent);
  }
  const std::size_t writeSize = limits_.http2WriteSize;
  output_.size = 0;
  output_.sent = 0;
  while (output_.size < writeSize) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      if (stalled_.settle(session_, exchanges_.open())) {
        continue;  // the resets are to go out
      }
      break;
    }
    std::memcpy(output_.extend(static_cast<std::size_t>(n), writeSize), data,
                static_cast<std::size_t>(n));
  }
  if (output_.size == 0) {
    output_ = Http2Output{};  // nothing to send: an idle connection holds no write buffer
  }
  return std::string_view(output_.bytes.get(), output_.size);
}

void Http2Session::sent(std::size_t bytes) {
  output_.sent = std::min(output_.size, output_.sent + bytes);
}

bool Http2Session::finished() const {
  return output_.sent == output_.size && nghttp2_session_want_read(session_) == 0 &&
         nghttp2_session_want_write(session_) == 0;
}

std::size_t Http2Session::waitingAnswerBytes() const {
  return Http2StalledAnswers::waitingBytes(exchanges_.open());
}

std::size_t Http2Session::takeFreedMemory() {
  return std::exchange(freed_, 0) + stalled_.takeFreed();
}

void Http2Session::rememberReset(std::int32_t streamId) {
  resetStreams_.insert(streamId);
  if (resetStreams_.size() > limits_.http2RememberedResets()) {
    resetStreams_.erase(resetStreams_.begin());  // the oldest
  }
}

// Completes the request from its pseudo-fields and the connection, then hands it on; or
// answers at once when its header block was too large or its target bad.
void Http2Session::deliver(Exchange& exchange) {
  exchange.delivered = true;
  std::shared_ptr<Exchange> owner = exchanges_.owner(exchange);
  http::Request& request = exchange.request;
  setRequestSource(request, peer_,
                   exchange.authority.empty() ? request.headers.get("Host")
                                              : std::string_view(exchange.authority));
  if (request.method == "CONNECT" && request.target.empty()) {
    request.target = exchange.authority;
  }
  if (exchange.headersTooLarge) {
    refuse(owner, 431);
    return;
  }
  if (exchange.refusedForMemory != 0) {
    refuse(owner, exchange.refusedForMemory,
           exchange.refusedForMemory == 431 ? headsTooMany : bodiesTooMany);
    return;
  }
  if (!applyTarget(request)) {
    refuse(owner, 400);
    return;
  }
  // The request and the answer live inside their exchange; the pointers share its ownership.
  std::shared_ptr<const http::Request> sharedRequest(owner, &owner->request);
  std::shared_ptr<http::Response> response(owner, &owner->response);
  ready_.push_back({std::move(owner), std::move(sharedRequest), std::move(response)});
}

void Http2Session::refuse(const std::shared_ptr<Exchange>& exchange, int status,
                          std::string_view detail) {
  http::error(exchange->response, refusalText(status, detail), status);
  http::completeResponse(exchange->response);
  respond(exchange);
}

void Http2Session::respond(const std::shared_ptr<Exchange>& exchange) {
  if (findExchange(exchange->streamId) != exchange.get()) {
    return;  // the client reset the stream or left meanwhile
  }
  if (const std::size_t freed = requestMemory_.release(exchange->room, exchange->request)) {
    freed_ += freed;
    exchange->headerBytes = 0;  // its fields are gone
  }
  const http::Response& answer = exchange->response;
  const std::vector<nghttp2_nv>& fields = fields_.fill(answer);
  const bool sendBody = exchange->request.method != "HEAD" && !answer.body.empty();
  nghttp2_data_provider provider{};
  if (sendBody) {
    exchange->cursor.emplace(answer.body);
    Http2StalledAnswers::counting(*exchange);
    provider.source.ptr = exchange.get();
    provider.read_callback = Http2Callbacks::readBody;
  }
  const int failed = nghttp2_submit_response(session_, exchange->streamId, fields.data(),
                                             fields.size(), sendBody ? &provider : nullptr);
  if (failed == 0) {
    if (sendBody) {
      stalled_.submitted(*exchange);
    }
    if (sendBody && output_.sent < output_.size) {
      // Counted now, not once the write in flight is done: it may never be.
      stalled_.settle(session_, exchanges_.open());
    }
    return;
  }
  // Short of memory, most likely: the client is told that this stream has no answer, rather
  // than left waiting for one. Should even that fail, nghttp2 cannot go on with the session.
  events_.push_back({SessionEvent::unanswered, nghttp2_strerror(failed), {}});
  exchange->cursor.reset();
  if (nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, exchange->streamId,
                                NGHTTP2_INTERNAL_ERROR) != 0 &&
      nghttp2_session_terminate_session(session_, NGHTTP2_INTERNAL_ERROR) != 0) {
    broken_ = true;
  }
}

}  // namespace lupre::protocol
