#include "wire/http2_connection.hpp"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <cstring>
#include <exception>
#include <optional>

#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/body_cursor.hpp"
#include "wire/connection_failure.hpp"
#include "wire/http2_settings.hpp"
#include "wire/memory_return.hpp"
#include "wire/request_target.hpp"

namespace http {

namespace asio = boost::asio;

namespace {

constexpr std::size_t flushThreshold = std::size_t{64} * 1024;
constexpr std::size_t frameHeaderLength = 9;
// A request this large (header list and body) is reported as freed memory when it is done.
constexpr std::size_t largeRequest = std::size_t{64} * 1024;
// How many streams the service reset are remembered; a client's frames sent before our reset
// reached it concern the last few hundred at most (no more are open at once).
constexpr std::size_t rememberedResets = std::size_t{2} * http2MaxConcurrentStreams;

std::string_view view(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

}  // namespace

// A stream's request and answer. Exchanges are kept for the connection's next streams once
// their stream is closed, their buffers with them, unless a large request made them big.
struct Http2Connection::Exchange {
  // Empties it for another stream; the texts keep their room.
  void clear() {
    request.clear();
    authority.clear();
    headerBytes = 0;
    headersTooLarge = false;
    requestEnded = false;
    dispatched = false;
    response.clear();
    cursor.reset();
    unsent = 0;
  }

  std::int32_t streamId = 0;
  std::size_t slot = 0;  // where it stands in the connection's open exchanges
  Request request;
  std::string authority;
  std::size_t headerBytes = 0;
  bool headersTooLarge = false;
  bool requestEnded = false;
  bool dispatched = false;
  Response response;
  std::optional<BodyCursor> cursor;
  std::uint64_t unsent = 0;  // body bytes not yet promised to a DATA frame
};

// nghttp2 calls back through plain functions; each finds its connection in user_data.
struct Http2Callbacks {
  static Http2Connection& connection(void* userData) {
    return *static_cast<Http2Connection*>(userData);
  }

  // HTTP/2 wants a HEADERS frame that would open a stream numbered below one already opened to
  // end the connection (PROTOCOL_ERROR); nghttp2 drops such a frame silently, since it cannot
  // tell it from a late one for a stream it has forgotten. Here a frame for a stream the
  // service reset itself is still let through (nghttp2 drops it): the client may have sent it
  // before the reset reached it.
  static int beginFrame(nghttp2_session* session, const nghttp2_frame_hd* frame, void* userData) {
    if (frame->type != NGHTTP2_HEADERS || frame->stream_id % 2 == 0) {
      return 0;  // even numbers are the server's, which nghttp2 refuses itself
    }
    Http2Connection& self = connection(userData);
    if (frame->stream_id > self.highestStream_) {
      self.highestStream_ = frame->stream_id;
    } else if (nghttp2_session_find_stream(session, frame->stream_id) == nullptr &&
               !self.resetStreams_.contains(frame->stream_id)) {
      nghttp2_session_terminate_session(session, NGHTTP2_PROTOCOL_ERROR);
    }
    return 0;
  }

  static int beginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      connection(userData).openExchange(frame->hd.stream_id);
    }
    return 0;
  }

  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                    std::uint8_t, void* userData) {
    Http2Connection::Exchange* exchange = connection(userData).findExchange(frame->hd.stream_id);
    if (exchange == nullptr || frame->headers.cat != NGHTTP2_HCAT_REQUEST) {
      return 0;  // trailers carry nothing a handler reads
    }
    // Counted as HTTP/2 counts a header list: each field plus 32 bytes.
    exchange->headerBytes += nameLength + valueLength + 32;
    if (exchange->headerBytes > maxHeaderSize) {
      exchange->headersTooLarge = true;
      return 0;
    }
    const std::string_view key = view(name, nameLength);
    const std::string_view text = view(value, valueLength);
    Request& request = exchange->request;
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

  static int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) {
      return 0;
    }
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    Http2Connection& self = connection(userData);
    Http2Connection::Exchange* exchange = self.findExchange(frame->hd.stream_id);
    if (exchange == nullptr) {
      return 0;
    }
    exchange->requestEnded = true;
    if (!exchange->dispatched) {
      self.dispatchExchange(*exchange);
    }
    return 0;
  }

  static int dataChunk(nghttp2_session*, std::uint8_t, std::int32_t streamId,
                       const std::uint8_t* data, std::size_t length, void* userData) {
    Http2Connection& self = connection(userData);
    Http2Connection::Exchange* exchange = self.findExchange(streamId);
    if (exchange == nullptr || exchange->dispatched) {
      return 0;  // a body beyond the limit is dropped as it arrives
    }
    Request& request = exchange->request;
    if (request.body.size() + length > maxBodySize) {
      request.bodyTooLarge = true;
      request.body = std::string();
      self.dispatchExchange(*exchange);
      return 0;
    }
    request.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int frameSent(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type == NGHTTP2_RST_STREAM) {
      connection(userData).rememberReset(frame->hd.stream_id);
      return 0;
    }
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    Http2Connection::Exchange* exchange = connection(userData).findExchange(frame->hd.stream_id);
    if (exchange != nullptr && !exchange->requestEnded) {
      // Answered before the request ended (its body was too large): stop the upload.
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static int streamClosed(nghttp2_session*, std::int32_t streamId, std::uint32_t, void* userData) {
    connection(userData).closeExchange(streamId);
    return 0;
  }

  // A DATA frame's length only: its bytes go from the body straight into the output in
  // sendBody, not through nghttp2's frame buffer, which would be one more copy of each answer.
  static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto* exchange = static_cast<Http2Connection::Exchange*>(source->ptr);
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
    auto* exchange = static_cast<Http2Connection::Exchange*>(source->ptr);
    Http2Connection& self = connection(userData);
    Http2Connection::Output& output = self.output_;
    const std::size_t start = output.size;
    char* frame = output.extend(frameHeaderLength + length);
    std::memcpy(frame, frameHeader, frameHeaderLength);
    try {
      exchange->cursor->read(frame + frameHeaderLength, length);
    } catch (const std::exception& failure) {
      output.size = start;
      logLine("http2: error sending file to " + self.remoteAddr_ + ": " + failure.what());
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets just this stream
    }
    return output.size >= flushThreshold ? NGHTTP2_ERR_PAUSE : 0;
  }
};

Http2Connection::Http2Connection(TlsSocket stream, const Dispatcher& dispatcher,
                                 std::string remoteAddr)
    : stream_(std::move(stream)), dispatcher_(dispatcher), remoteAddr_(std::move(remoteAddr)) {}

Http2Connection::~Http2Connection() {
  nghttp2_session_del(session_);
}

void Http2Connection::start() {
  createSession();
  flush();
  read();
}

void Http2Connection::createSession() {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, Http2Callbacks::beginFrame);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Http2Callbacks::beginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, Http2Callbacks::header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Http2Callbacks::frameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Http2Callbacks::dataChunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Http2Callbacks::frameSent);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Http2Callbacks::streamClosed);
  nghttp2_session_callbacks_set_send_data_callback(callbacks, Http2Callbacks::sendBody);
  nghttp2_session_server_new(&session_, callbacks, this);
  nghttp2_session_callbacks_del(callbacks);

  submitServerSettings(session_);
}

// The open exchanges are found through their stream's own pointer in nghttp2, which is gone
// with the stream; `open_` owns them meanwhile.
Http2Connection::Exchange* Http2Connection::findExchange(std::int32_t streamId) {
  return static_cast<Exchange*>(nghttp2_session_get_stream_user_data(session_, streamId));
}

void Http2Connection::openExchange(std::int32_t streamId) {
  std::shared_ptr<Exchange> exchange;
  if (spare_.empty()) {
    exchange = std::make_shared<Exchange>();
  } else {
    exchange = std::move(spare_.back());
    spare_.pop_back();
  }
  exchange->streamId = streamId;
  exchange->slot = open_.size();
  nghttp2_session_set_stream_user_data(session_, streamId, exchange.get());
  open_.push_back(std::move(exchange));
}

// An exchange whose handler still holds it (the client reset the stream meanwhile) goes when
// the handler is done; any other is kept for a later stream, no more than may be open at once.
void Http2Connection::closeExchange(std::int32_t streamId) {
  Exchange* closing = findExchange(streamId);
  if (closing == nullptr) {
    return;
  }
  const std::size_t slot = closing->slot;
  std::swap(open_[slot], open_.back());
  open_[slot]->slot = slot;
  std::shared_ptr<Exchange> exchange = std::move(open_.back());
  open_.pop_back();
  const std::size_t freed = exchange->headerBytes + exchange->request.body.capacity();
  if (freed >= largeRequest) {
    exchange.reset();
    noteMemoryFreed(freed, stream_.get_executor());
  } else if (exchange.use_count() == 1 && spare_.size() < http2MaxConcurrentStreams) {
    exchange->clear();
    spare_.push_back(std::move(exchange));
  }
}

void Http2Connection::read() {
  stream_.async_read_some(asio::buffer(input_),
                          [self = shared_from_this()](const boost::system::error_code& code,
                                                      std::size_t n) { self->onRead(code, n); });
}

void Http2Connection::onRead(const boost::system::error_code& code, std::size_t bytes) {
  if (code) {
    fail(code, "read from");
    return;
  }
  if (closed_) {
    return;
  }
  receiving_ = true;
  const ssize_t used = nghttp2_session_mem_recv(session_, input_.data(), bytes);
  receiving_ = false;
  if (used < 0) {
    closeNow();  // nghttp2 has no more to say: a peer that breaks the framing gets no GOAWAY
    return;
  }
  flush();
  if (!closed_) {
    read();
  }
}

// Sends what nghttp2 has queued, up to flushThreshold at a time; one write is in flight at most.
// When nothing is queued and nghttp2 wants neither to read nor to write, the connection is over.
void Http2Connection::flush() {
  if (writing_ || closed_) {
    return;
  }
  output_.size = 0;
  while (output_.size < flushThreshold) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) {
      closeNow();
      return;
    }
    if (n == 0) {
      break;
    }
    std::memcpy(output_.extend(static_cast<std::size_t>(n)), data, static_cast<std::size_t>(n));
  }
  if (output_.size == 0) {
    if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) {
      closeNow();
    }
    return;
  }
  writing_ = true;
  asio::async_write(stream_, asio::buffer(output_.bytes.get(), output_.size),
                    [self = shared_from_this()](const boost::system::error_code& code,
                                                std::size_t) { self->onWritten(code); });
}

char* Http2Connection::Output::extend(std::size_t n) {
  if (size + n > capacity) {
    const std::size_t room = std::max({2 * capacity, size + n, flushThreshold});
    auto grown = std::make_unique_for_overwrite<char[]>(room);
    if (size > 0) {
      std::memcpy(grown.get(), bytes.get(), size);
    }
    bytes = std::move(grown);
    capacity = room;
  }
  char* end = bytes.get() + size;
  size += n;
  return end;
}

void Http2Connection::onWritten(const boost::system::error_code& code) {
  writing_ = false;
  if (code) {
    fail(code, "write to");
    return;
  }
  flush();
}

void Http2Connection::fail(const boost::system::error_code& code, std::string_view what) {
  if (!closed_) {
    logFailure("http2", code, what, remoteAddr_);  // after closeNow the errors are our own doing
  }
  closeNow();
}

void Http2Connection::closeNow() {
  if (closed_) {
    return;
  }
  closed_ = true;
  boost::system::error_code ignored;
  stream_.close(ignored);
  // The session's tables and buffers go with the connection, soon after.
  noteMemoryFreed(sizeof(*this) + output_.capacity, stream_.get_executor());
}

void Http2Connection::rememberReset(std::int32_t streamId) {
  resetStreams_.insert(streamId);
  if (resetStreams_.size() > rememberedResets) {
    resetStreams_.erase(resetStreams_.begin());  // the oldest
  }
}

// Completes the request from its pseudo-fields and the connection, then hands it to the
// dispatcher; or answers at once when its header block was too large or its target bad.
void Http2Connection::dispatchExchange(Exchange& exchange) {
  exchange.dispatched = true;
  std::shared_ptr<Exchange> owner = open_[exchange.slot];
  Request& request = exchange.request;
  request.remoteAddr = remoteAddr_;
  request.tls = true;
  request.host =
      exchange.authority.empty() ? std::string(request.headers.get("Host")) : exchange.authority;
  if (request.method == "CONNECT" && request.target.empty()) {
    request.target = exchange.authority;
  }
  if (exchange.headersTooLarge) {
    refuse(owner, "431 Request Header Fields Too Large", 431);
    return;
  }
  if (!applyTarget(request)) {
    refuse(owner, "400 Bad Request", 400);
    return;
  }
  // The request and the answer live inside their exchange; the pointers share its ownership.
  std::shared_ptr<const Request> sharedRequest(owner, &owner->request);
  std::shared_ptr<Response> response(owner, &owner->response);
  dispatcher_.dispatch(
      std::move(sharedRequest), std::move(response), stream_.get_executor(),
      [self = shared_from_this(), owner = std::move(owner)] { self->submitResponse(owner); });
}

void Http2Connection::refuse(const std::shared_ptr<Exchange>& exchange, std::string_view message,
                             int status) {
  error(exchange->response, message, status);
  completeResponse(exchange->response);
  submitResponse(exchange);
}

void Http2Connection::submitResponse(const std::shared_ptr<Exchange>& exchange) {
  if (closed_ || findExchange(exchange->streamId) != exchange.get()) {
    return;  // the client reset the stream or left meanwhile
  }
  const Response& answer = exchange->response;
  const std::vector<nghttp2_nv>& fields = fields_.fill(answer);
  const bool sendBody = exchange->request.method != "HEAD" && !answer.body.empty();
  nghttp2_data_provider provider{};
  if (sendBody) {
    exchange->cursor.emplace(answer.body);
    exchange->unsent = answer.body.size();
    provider.source.ptr = exchange.get();
    provider.read_callback = Http2Callbacks::readBody;
  }
  nghttp2_submit_response(session_, exchange->streamId, fields.data(), fields.size(),
                          sendBody ? &provider : nullptr);
  if (!receiving_) {
    flush();  // inside a receive, the reader flushes once nghttp2 has returned
  }
}

}  // namespace http
