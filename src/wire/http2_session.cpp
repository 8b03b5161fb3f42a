#include "wire/http2_session.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "base/limited_log.hpp"
#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/body_cursor.hpp"
#include "http/complete_response.hpp"
#include "wire/body_room.hpp"
#include "wire/http2_settings.hpp"
#include "wire/refusal.hpp"
#include "wire/request_target.hpp"

namespace lupre::wire {

namespace {

constexpr std::size_t frameHeaderLength = 9;  // HTTP/2's own, for every frame

// What nghttp2 keeps for an open stream besides its exchange (its stream, its queued frames and
// the answer's header block), about: counted with what a stalled answer holds.
constexpr std::size_t nghttp2StreamBytes = 1024;

// The exchanges kept for a connection's next streams: enough for a browser's burst of
// requests, few enough that a connection once busy holds little while it idles.
constexpr std::size_t keptExchanges = 8;

std::string_view view(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

base::Error nghttp2Error(std::string_view what, int code) {
  return base::Error("http2: " + std::string(what) + ": " + nghttp2_strerror(code));
}

}  // namespace

// A stream's request and answer. Exchanges are kept for the connection's next streams once
// their stream is closed, their buffers with them, unless a large request made them big.
struct Http2Session::Exchange {
  // Empties it for another stream; the texts keep their room.
  void clear() {
    request.clear();
    authority.clear();
    headerBytes = 0;
    requestBytes = 0;
    bodyRoom = 0;
    headersTooLarge = false;
    refusedForMemory = 0;
    requestEnded = false;
    delivered = false;
    response.clear();
    cursor.reset();
    unsent = 0;
    heldBytes = 0;
    reopensFiles = false;
    holdsFiles = false;
    resetting = false;
  }

  std::int32_t streamId = 0;
  std::size_t slot = 0;  // where it stands in the session's open exchanges
  http::Request request;
  std::string authority;
  std::size_t headerBytes = 0;
  std::size_t requestBytes = 0;  // what its request holds: its fields, as counted, and its body
  std::size_t bodyRoom = 0;      // of that, its body's room
  bool headersTooLarge = false;
  int refusedForMemory = 0;  // 431 or 413: the shared memory had no room for its head or body
  bool requestEnded = false;
  bool delivered = false;
  http::Response response;
  std::optional<http::BodyCursor> cursor;
  std::uint64_t unsent = 0;   // body bytes not yet promised to a DATA frame
  std::size_t heldBytes = 0;  // the memory the exchange holds while its answer waits
  bool reopensFiles = false;  // its answer's files can be let go and opened again
  bool holdsFiles = false;    // and they may be open now: it is one of fileHolders_
  bool resetting = false;     // reset for holding too much; gone once the reset is sent
};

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
        !self.countRequest(*exchange, exchange->requestBytes + fieldBytes)) {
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
    if (request.body.size() + length > self.limits_.maxBodySize ||
        !self.holdBodyRoom(*exchange, length)) {
      request.bodyTooLarge = exchange->refusedForMemory == 0;
      self.dropRequestBody(*exchange);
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
    Http2Session::Output& output = self.output_;
    const std::size_t writeSize = self.limits_.http2WriteSize;
    const std::size_t start = output.size;
    char* frame = output.extend(frameHeaderLength + length, writeSize);
    std::memcpy(frame, frameHeader, frameHeaderLength);
    self.holdFiles(*exchange);  // the cursor opens its file again if it let it go
    try {
      exchange->cursor->read(frame + frameHeaderLength, length);
    } catch (const std::exception& failure) {
      output.size = start;
      static base::LimitedLog fileErrors;  // any client may ask for a file again and again
      fileErrors.write("http2: error sending file to " + self.peer_.address + ": " +
                       failure.what());
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets just this stream
    }
    return output.size >= writeSize ? NGHTTP2_ERR_PAUSE : 0;
  }
};

Http2Session::Http2Session(const Limits& limits, Peer peer, Receiver& receiver, nghttp2_mem* memory,
                           net::MemoryPools pools)
    : limits_(limits),
      peer_(std::move(peer)),
      receiver_(receiver),
      memory_(memory),
      requestMemory_(pools.requests),
      stalledMemory_(pools.stalledAnswers) {}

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
// with the stream; `open_` owns them meanwhile.
Http2Session::Exchange* Http2Session::findExchange(std::int32_t streamId) {
  return static_cast<Exchange*>(nghttp2_session_get_stream_user_data(session_, streamId));
}

bool Http2Session::openExchange(std::int32_t streamId) {
  std::shared_ptr<Exchange> exchange;
  if (spare_.empty()) {
    exchange = std::make_shared<Exchange>();
  } else {
    exchange = std::move(spare_.back());
    spare_.pop_back();
  }
  exchange->streamId = streamId;
  exchange->slot = open_.size();
  if (nghttp2_session_set_stream_user_data(session_, streamId, exchange.get()) != 0) {
    spare_.push_back(std::move(exchange));
    return false;  // nghttp2 made no stream for these headers after all
  }
  open_.push_back(std::move(exchange));
  return true;
}

// An exchange whose handler still holds it (the client reset the stream meanwhile) goes when
// the handler is done; any other is kept for a later stream, no more than may be open at once.
void Http2Session::closeExchange(std::int32_t streamId) {
  Exchange* closing = findExchange(streamId);
  if (closing == nullptr) {
    return;
  }
  releaseFiles(*closing);
  countRequest(*closing, 0);
  // An answer that never went out whole (its client kept the window shut, then reset the
  // stream) lets its memory go now; enough of them together are worth a return to the system.
  freed_ += unsentAnswerBytes(*closing);
  const std::size_t slot = closing->slot;
  std::swap(open_[slot], open_.back());
  open_[slot]->slot = slot;
  std::shared_ptr<Exchange> exchange = std::move(open_.back());
  open_.pop_back();
  const std::size_t freed = exchange->headerBytes + exchange->request.body.capacity();
  if (freed >= limits_.largeRequest) {
    exchange.reset();
    freed_ += freed;
  } else if (exchange.use_count() == 1 && spare_.size() < keptExchanges &&
             freed <= limits_.keptRequestBytes) {
    exchange->clear();
    spare_.push_back(std::move(exchange));
  }
}

bool Http2Session::receive(const std::uint8_t* data, std::size_t size) {
  return nghttp2_session_mem_recv(session_, data, size) >= 0;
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
      if (settleStalledStreams()) {
        continue;  // the resets are to go out
      }
      break;
    }
    std::memcpy(output_.extend(static_cast<std::size_t>(n), writeSize), data,
                static_cast<std::size_t>(n));
  }
  if (output_.size == 0) {
    output_ = Output{};  // nothing to send: an idle connection holds no write buffer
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

char* Http2Session::Output::extend(std::size_t n, std::size_t least) {
  if (size + n > capacity) {
    const std::size_t room = std::max({2 * capacity, size + n, least});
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

// Called when nghttp2 has nothing to send (every answer with bytes left waits for its client's
// window, or for the write in flight), and when an answer joins them behind a write in flight.
// Such a stream holds no open file (its file is opened again when its turn comes), and together
// they hold at most limits_.http2StalledAnswerBytes, and beyond keptStalledAnswerBytes only what
// the memory all connections' stalled answers share has room for; the newest aside: the oldest
// are reset first, their answers let go at once, since a write that never completes would keep
// the reset from going out. ENHANCE_YOUR_CALM, not REFUSED_STREAM: the request was handled, so
// the client must not take it as safe to send again. True when a reset was submitted.
bool Http2Session::settleStalledStreams() {
  stalled_.clear();
  std::size_t held = 0;
  for (const std::shared_ptr<Exchange>& exchange : open_) {
    if (!exchange->cursor || exchange->unsent == 0 || exchange->resetting) {
      continue;
    }
    releaseFiles(*exchange);
    stalled_.push_back(exchange.get());
    held += exchange->heldBytes;
  }
  if (stalledWithinBounds(held)) {
    return false;
  }
  std::sort(stalled_.begin(), stalled_.end(),
            [](const Exchange* a, const Exchange* b) { return a->streamId < b->streamId; });
  bool reset = false;
  for (std::size_t i = 0; i + 1 < stalled_.size() && !stalledWithinBounds(held); ++i) {
    Exchange& oldest = *stalled_[i];
    if (nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, oldest.streamId,
                                  NGHTTP2_ENHANCE_YOUR_CALM) != 0) {
      break;  // short of memory: the next idle moment tries again
    }
    oldest.resetting = true;
    oldest.cursor.reset();
    oldest.response.body.clear();
    held -= oldest.heldBytes;
    freed_ += oldest.heldBytes;  // for the allocator to take back once enough has come together
    reset = true;
  }
  if (!stalledWithinBounds(held)) {
    stalledMemory_.hold(0);  // the newest alone, which always waits, as one answer does on HTTP/1.1
  }
  return reset;
}

// Whether stalled answers holding `held` stay within this connection's bound and, beyond what
// it keeps, within what the shared memory lets it hold; that much is then held of it.
bool Http2Session::stalledWithinBounds(std::size_t held) {
  return held <= limits_.http2StalledAnswerBytes &&
         stalledMemory_.hold(net::beyond(held, limits_.keptStalledAnswerBytes));
}

// Lets another answer's files go first when as many as may hold them do. Every answer but the
// one being sent thus holds no file behind a write that never completes, and a connection that
// sends one file at a time keeps it open throughout.
void Http2Session::holdFiles(Exchange& exchange) {
  if (exchange.holdsFiles || !exchange.reopensFiles) {
    return;
  }
  while (!fileHolders_.empty() && fileHolders_.size() >= limits_.http2OpenFileAnswers) {
    releaseFiles(*fileHolders_.front());
  }
  fileHolders_.push_back(&exchange);
  exchange.holdsFiles = true;
}

void Http2Session::releaseFiles(Exchange& exchange) {
  if (!exchange.holdsFiles) {
    return;
  }
  exchange.response.body.releaseFiles();
  if (exchange.cursor) {
    exchange.cursor->releaseFile();
  }
  exchange.holdsFiles = false;
  fileHolders_.erase(std::find(fileHolders_.begin(), fileHolders_.end(), &exchange));
}

std::size_t Http2Session::unsentAnswerBytes(const Exchange& exchange) {
  // A reset one was counted when it was reset.
  return exchange.cursor && exchange.unsent > 0 && !exchange.resetting ? exchange.heldBytes : 0;
}

std::size_t Http2Session::waitingAnswerBytes() const {
  std::size_t held = 0;
  for (const std::shared_ptr<Exchange>& exchange : open_) {
    held += unsentAnswerBytes(*exchange);
  }
  return held;
}

std::size_t Http2Session::takeFreedMemory() {
  return std::exchange(freed_, 0);
}

void Http2Session::rememberReset(std::int32_t streamId) {
  resetStreams_.insert(streamId);
  if (resetStreams_.size() > limits_.http2RememberedResets()) {
    resetStreams_.erase(resetStreams_.begin());  // the oldest
  }
}

// Counts `bytes` as what the exchange's request holds from now on, holding what all of them
// hold beyond what the connection keeps: false, counting what it did before, when the shared
// memory has no room for more.
bool Http2Session::countRequest(Exchange& exchange, std::size_t bytes) {
  const std::size_t total = requestBytes_ - exchange.requestBytes + bytes;
  if (!requestMemory_.hold(net::beyond(total, limits_.keptRequestBytes))) {
    return false;
  }
  requestBytes_ = total;
  exchange.requestBytes = bytes;
  return true;
}

// Grows the body's room for `more` bytes before they are appended, once the memory for that
// room is held: false, growing nothing, when it cannot be, and the stream is to be refused.
bool Http2Session::holdBodyRoom(Exchange& exchange, std::size_t more) {
  std::string& body = exchange.request.body;
  const std::size_t wanted = body.size() + more;
  const std::size_t room = grownBodyRoom(body, wanted);
  if (!countRequest(exchange, exchange.requestBytes - exchange.bodyRoom + room)) {
    exchange.refusedForMemory = 413;
    return false;
  }
  exchange.bodyRoom = room;
  growBody(body, wanted);
  return true;
}

// The fields and body of a request that has been answered are not needed any more: beyond what
// a connection keeps they go at once, not after an answer that may wait long for its reader.
void Http2Session::releaseRequest(Exchange& exchange) {
  if (exchange.requestBytes <= limits_.keptRequestBytes) {
    return;
  }
  freed_ += exchange.requestBytes;
  dropRequestBody(exchange);
  exchange.request.headers = http::Headers();
  exchange.headerBytes = 0;
  countRequest(exchange, 0);
}

// Lets the request's body and its room go, and counts it no more.
void Http2Session::dropRequestBody(Exchange& exchange) {
  countRequest(exchange, exchange.requestBytes - exchange.bodyRoom);
  exchange.bodyRoom = 0;
  dropBody(exchange.request.body);
}

// Completes the request from its pseudo-fields and the connection, then hands it on; or
// answers at once when its header block was too large or its target bad.
void Http2Session::deliver(Exchange& exchange) {
  exchange.delivered = true;
  std::shared_ptr<Exchange> owner = open_[exchange.slot];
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
  receiver_.onRequest({std::move(owner), std::move(sharedRequest), std::move(response)});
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
  releaseRequest(*exchange);
  const http::Response& answer = exchange->response;
  const std::vector<nghttp2_nv>& fields = fields_.fill(answer);
  const bool sendBody = exchange->request.method != "HEAD" && !answer.body.empty();
  nghttp2_data_provider provider{};
  if (sendBody) {
    exchange->cursor.emplace(answer.body);
    exchange->unsent = answer.body.size();
    exchange->heldBytes = sizeof(Exchange) + nghttp2StreamBytes + exchange->headerBytes +
                          exchange->request.body.capacity() + answer.headers.heldBytes() +
                          answer.body.heldBytes();
    provider.source.ptr = exchange.get();
    provider.read_callback = Http2Callbacks::readBody;
  }
  const int failed = nghttp2_submit_response(session_, exchange->streamId, fields.data(),
                                             fields.size(), sendBody ? &provider : nullptr);
  if (failed == 0) {
    if (sendBody && answer.body.hasReleasableFiles()) {
      // The handler opened its files; they stay open only while no other answer holds its own.
      exchange->reopensFiles = true;
      exchange->holdsFiles = true;
      fileHolders_.push_back(exchange.get());
      if (fileHolders_.size() > limits_.http2OpenFileAnswers) {
        releaseFiles(*exchange);
      }
    }
    if (sendBody && output_.sent < output_.size) {
      // Counted now, not once the write in flight is done: it may never be.
      settleStalledStreams();
    }
    return;
  }
  // Short of memory, most likely: the client is told that this stream has no answer, rather
  // than left waiting for one. Should even that fail, nghttp2 cannot go on with the session.
  static base::LimitedLog unanswered;  // a client may make memory short again and again
  unanswered.write("http2: cannot answer " + peer_.address + ": " + nghttp2_strerror(failed));
  exchange->cursor.reset();
  if (nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, exchange->streamId,
                                NGHTTP2_INTERNAL_ERROR) != 0 &&
      nghttp2_session_terminate_session(session_, NGHTTP2_INTERNAL_ERROR) != 0) {
    broken_ = true;
  }
}

}  // namespace lupre::wire
