#include "wire/http1_session.hpp"

#include <array>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <exception>
#include <utility>

#include "base/ascii.hpp"
#include "base/limited_log.hpp"
#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/complete_response.hpp"
#include "wire/body_room.hpp"
#include "wire/chunk_line.hpp"
#include "wire/connection_failure.hpp"
#include "wire/http1_head.hpp"
#include "wire/refusal.hpp"
#include "wire/request_target.hpp"

namespace lupre::wire {

namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

// The answer to a request that is not read any further: its status and a plain-text line
// naming it; the connection closes after it.
http::Response plainRefusal(int status, std::string_view detail = {}) {
  http::Response refusal;
  refusal.status = status;
  refusal.headers.set("Content-Type", "text/plain; charset=utf-8");
  refusal.body.write(refusalText(status, detail));
  return refusal;
}

// Chunk buffers for file answers, a few kept per I/O thread: a fresh buffer for every answer
// would have the allocator hand memory back to the system and fault it in again each time.
class ChunkBuffers {
 public:
  static std::unique_ptr<char[]> take(std::size_t size) {
    if (size != spareSize_) {
      spare_.clear();  // another server's limits on this thread: none of the spare ones fit
      spareSize_ = size;
    }
    if (spare_.empty()) {
      return std::make_unique_for_overwrite<char[]>(size);  // every byte sent is read first
    }
    std::unique_ptr<char[]> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  static void give(std::unique_ptr<char[]> buffer, std::size_t size) {
    if (buffer && size == spareSize_ && spare_.size() < kept) {
      spare_.push_back(std::move(buffer));
    }
  }

 private:
  static constexpr std::size_t kept = 8;
  static thread_local std::vector<std::unique_ptr<char[]>> spare_;
  static thread_local std::size_t spareSize_;
};

thread_local std::vector<std::unique_ptr<char[]>> ChunkBuffers::spare_;
thread_local std::size_t ChunkBuffers::spareSize_ = 0;

// A request that breaks HTTP/1.x syntax (as opposed to one that is not complete yet).
bool isSyntaxError(const boost::system::error_code& code) {
  using beast::http::error;
  return code.category() == beast::http::make_error_code(error::bad_method).category() &&
         code != error::end_of_stream && code != error::partial_message &&
         code != error::short_read && code != error::need_buffer;
}

// A chunked body with other transfer codings before chunked ("gzip, chunked") would reach the
// handler still coded, and no coding but chunked is decoded here: 501, as HTTP asks for a
// coding the server does not know. Chunked twice is malformed: 400.
std::optional<http::Response> refusalOfCodings(const http::Headers& headers) {
  std::size_t codings = 0;
  bool chunkedBefore = false;
  bool chunkedLast = false;
  for (const std::string_view value : headers.all("Transfer-Encoding")) {
    for (const auto& coding : beast::http::ext_list(value)) {
      chunkedBefore = chunkedBefore || chunkedLast;
      chunkedLast = beast::iequals(coding.first, "chunked");
      ++codings;
    }
  }
  if (codings <= 1) {
    return std::nullopt;
  }
  return plainRefusal(chunkedBefore ? 400 : 501);
}

bool hasOnlyTextParts(const http::Body& body) {
  for (const http::Body::Part& part : body.parts()) {
    if (!std::holds_alternative<std::string>(part)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Http1Session::Http1Session(const Limits& limits, Peer peer, net::MemoryPool* memory)
    : limits_(limits), peer_(std::move(peer)), memory_(memory) {}

Http1Session::Next Http1Session::next() {
  switch (state_) {
    case State::header:
      return readHeader();
    case State::body:
      return feedBody();
    case State::handling:
      return Next::wait;
    case State::writing:
      return Next::write;
    case State::lingering:
      return Next::linger;
    case State::closed:
      break;
  }
  return Next::close;
}

asio::mutable_buffer Http1Session::readBuffer() {
  return buffer_.prepare(beast::read_size(buffer_, limits_.http1ReadSize));
}

void Http1Session::received(std::size_t bytes) {
  buffer_.commit(bytes);
}

Http1Session::Next Http1Session::readHeader() {
  if (!parser_) {
    parser_.emplace(limits_);
    headerBytes_ = 0;
  }
  if (buffer_.size() == 0) {
    return Next::read;
  }
  boost::system::error_code code;
  const std::size_t used = parser_->put(buffer_.data(), code);
  buffer_.consume(used);
  headerBytes_ += used;
  if (code == beast::http::error::need_more) {
    return readMore();
  }
  if (code == beast::http::error::header_limit) {
    return refuse(plainRefusal(431));
  }
  if (isSyntaxError(code)) {
    return refuse(plainRefusal(400));
  }
  if (code) {
    logFailure("http", code, "read from", peer_.address);
    state_ = State::closed;
    return Next::close;
  }
  return acceptHeader();
}

// The request is not whole yet: the buffer grows now, for the next read, so that growth
// beyond what any connection keeps is taken from what all requests in progress share first.
// A request that finds nothing left is refused; those already held stay, and so does their
// memory.
Http1Session::Next Http1Session::readMore() {
  const std::size_t next = beast::read_size(buffer_, limits_.http1ReadSize);
  if (next <= buffer_.capacity() - buffer_.size()) {
    return Next::read;  // the buffer does not grow: what it holds is held already
  }
  buffer_.prepare(next);
  if (holdMemory(0)) {
    return Next::read;
  }
  freed_ += buffer_.capacity();  // the allocator is to have it back, as after a large request
  buffer_.clear();
  buffer_.shrink_to_fit();
  holdMemory(0);
  return state_ == State::header ? refuse(plainRefusal(431, headsTooMany))
                                 : refuse(plainRefusal(413, bodiesTooMany));
}

// What the request holds: its fields (as long as its head) and its body's room.
std::size_t Http1Session::requestRoom() const {
  return request_ ? headerBytes_ + request_->body.capacity() : 0;
}

// Holds of the shared memory what the buffer and the request (its body grown to `bodyRoom`, if
// that is more than it has) hold beyond what is kept; gives back what they no longer hold.
bool Http1Session::holdMemory(std::size_t bodyRoom) {
  const std::size_t body = request_ ? request_->body.capacity() : 0;
  return memory_.hold(
      net::beyond(buffer_.capacity(), limits_.keptBufferSize) +
      net::beyond(requestRoom() - body + std::max(body, bodyRoom), limits_.keptRequestBytes));
}

// Grows the body's room for `more` bytes before the parser appends them (feedBody asks only
// when they do not fit), once the memory for that room is held; nothing grows when it cannot be.
bool Http1Session::makeBodyRoom(std::size_t more) {
  std::string& body = request_->body;
  const std::size_t wanted = std::min(body.size() + more, limits_.maxBodySize);
  if (!holdMemory(grownBodyRoom(body, wanted))) {
    return false;
  }
  growBody(body, wanted);
  return true;
}

// The fields and body of a request that has been answered are not needed any more: beyond what
// a connection keeps they go at once, not after a write that may take long.
void Http1Session::releaseRequest() {
  if (requestRoom() <= limits_.keptRequestBytes) {
    return;
  }
  requestFreed_ += requestRoom();
  dropBody(request_->body);
  request_->headers = http::Headers();
  headerBytes_ = 0;
  holdMemory(0);
}

// Why a request whose header parsed must still be refused, if it must.
std::optional<http::Response> Http1Session::refusalOfHeader() const {
  const http::Request& request = *request_;
  if (version_ == 11 && !request.headers.has("Host") && request.method != "CONNECT") {
    return plainRefusal(400, "missing required Host header");
  }
  // Two Host fields, or a transfer coding other than chunked at the end, leave the request's
  // target or its end in doubt, which is how requests are smuggled past intermediaries.
  if (request.headers.all("Host").size() > 1 ||
      (request.headers.has("Transfer-Encoding") && !parser_->chunked())) {
    return plainRefusal(400);
  }
  return refusalOfCodings(request.headers);
}

Http1Session::Next Http1Session::acceptHeader() {
  version_ = parser_->version();  // the parser takes HTTP/1.0 and HTTP/1.1 only
  request_ = parser_->request();
  if (std::optional<http::Response> refusal = refusalOfHeader()) {
    return refuse(std::move(*refusal));
  }
  if (!holdMemory(0)) {  // its fields, now that they are made
    return refuse(plainRefusal(431, headsTooMany));
  }
  http::Request& request = *request_;
  if (!applyTarget(request)) {
    return refuse(plainRefusal(400));
  }
  const std::string* host = request.headers.find("Host");
  setRequestSource(request, peer_, host ? std::string_view(*host) : std::string_view());
  // An HTTP/1.0 message with a transfer coding has framing that an HTTP/1.0 hop in between
  // may read otherwise: it is answered, and nothing more is read from the connection.
  keepAlive_ =
      parser_->keep_alive() && !(version_ == 10 && request.headers.has("Transfer-Encoding"));
  closeAfterWrite_ = false;
  return startBody();
}

Http1Session::Next Http1Session::startBody() {
  if (parser_->is_done()) {
    return dispatch();
  }
  if (const auto length = parser_->content_length(); length && *length > limits_.maxBodySize) {
    // Never read: the request goes on without its body, and the connection ends after it.
    request_->bodyTooLarge = true;
    closeAfterWrite_ = true;
    return dispatch();
  }
  const std::string_view expect = request_->headers.get("Expect");
  const bool continueExpected = base::equalsIgnoringCase(expect, "100-continue");
  // An HTTP/1.0 client cannot take a 100 answer, so its 100-continue is ignored.
  if (expect.empty() || (continueExpected && version_ == 10)) {
    state_ = State::body;
    return feedBody();
  }
  if (!continueExpected) {
    http::Response refusal;
    refusal.status = 417;
    return refuse(std::move(refusal));
  }
  head_.clear();
  appendHead(head_, 11, 100, http::Headers{}, {});
  output_.assign({asio::buffer(head_)});
  outputStart_ = 0;
  continuing_ = true;
  state_ = State::writing;
  return Next::write;
}

// Hands the parser what it may parse of the buffer, until the body is complete or more must be
// read. At a chunk line only whole lines go over; see findChunkLine.
Http1Session::Next Http1Session::feedBody() {
  using Verdict = ChunkLine::Verdict;
  while (!parser_->is_done()) {
    std::string_view input(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    if (parser_->atChunkLine()) {
      const ChunkLine line = findChunkLine(input, parser_->afterChunk(), limits_);
      if (line.verdict == Verdict::lineTooLong) {
        return refuse(plainRefusal(400));
      }
      if (line.verdict == Verdict::trailersTooLarge) {
        return refuse(plainRefusal(431));
      }
      input = input.substr(0, line.bytes);
    }
    if (input.empty()) {
      return readMore();
    }
    if (request_->body.size() + input.size() > request_->body.capacity() &&
        !makeBodyRoom(input.size())) {
      return refuse(plainRefusal(413, bodiesTooMany));
    }
    boost::system::error_code code;
    const std::size_t used = parser_->put(asio::buffer(input.data(), input.size()), code);
    buffer_.consume(used);
    if (request_->bodyTooLarge) {
      holdMemory(0);  // gives back the room of the body dropped
    }
    if (code == beast::http::error::need_more || (!code && used == 0)) {
      return readMore();
    }
    if (code) {
      return onBodyError(code);
    }
  }
  return dispatch();
}

Http1Session::Next Http1Session::onBodyError(const boost::system::error_code& code) {
  if (code == beast::http::error::body_limit && request_->bodyTooLarge) {
    // The rest of the body stays unread; the connection ends after the answer.
    closeAfterWrite_ = true;
    return dispatch();
  }
  return refuse(plainRefusal(400));  // a malformed chunked body, say
}

Http1Session::Next Http1Session::dispatch() {
  response_ = std::make_shared<http::Response>();
  state_ = State::handling;
  return Next::dispatch;
}

void Http1Session::answered() {
  releaseRequest();
  const http::Response& answer = *response_;
  if (!keepAlive_ || base::equalsIgnoringCase(answer.headers.get("Connection"), "close")) {
    closeAfterWrite_ = true;
  }
  // Content-Length from the body's size, then the connection's own decision.
  const std::string length = std::to_string(answer.body.size());
  std::array<HeadField, 2> framing;
  std::size_t count = 0;
  if (http::statusAllowsBody(answer.status)) {
    framing[count++] = {"Content-Length", length};
  }
  if (closeAfterWrite_ && version_ == 11) {
    framing[count++] = {"Connection", "close"};
  } else if (!closeAfterWrite_ && version_ == 10) {
    framing[count++] = {"Connection", "keep-alive"};
  }
  head_.clear();
  appendHead(head_, version_, answer.status, answer.headers,
             std::span<const HeadField>(framing.data(), count));
  state_ = State::writing;

  const bool sendBody = request_->method != "HEAD" && !answer.body.empty();
  if (!sendBody || hasOnlyTextParts(answer.body)) {
    writeText(sendBody);
    return;
  }
  // File stretches are read a chunk at a time; the first chunk travels with the head.
  cursor_.emplace(answer.body);
  // Idle connections hold no buffer: it goes back after the answer.
  chunk_ = ChunkBuffers::take(limits_.fileChunkSize);
  fillFileChunk(true);
}

void Http1Session::writeText(bool withBody) {
  output_.assign({asio::buffer(head_)});
  outputStart_ = 0;
  if (withBody) {
    for (const http::Body::Part& part : response_->body.parts()) {
      output_.push_back(asio::buffer(std::get<std::string>(part)));
    }
  }
}

bool Http1Session::fillFileChunk(bool withHead) {
  std::size_t filled = 0;
  try {
    filled = cursor_->read(chunk_.get(), limits_.fileChunkSize);
  } catch (const std::exception& failure) {
    // The head may be gone already; the client sees the connection end early.
    static base::LimitedLog fileErrors;  // any client may ask for a file again and again
    fileErrors.write("http: error sending file to " + peer_.address + ": " + failure.what());
    state_ = State::closed;
    return false;
  }
  output_.assign({asio::buffer(head_.data(), withHead ? head_.size() : 0),
                  asio::buffer(chunk_.get(), filled)});
  outputStart_ = 0;
  return true;
}

std::span<const asio::const_buffer> Http1Session::output() const {
  return std::span<const asio::const_buffer>(output_).subspan(outputStart_);
}

std::size_t Http1Session::unsent() const {
  return asio::buffer_size(output());
}

void Http1Session::sent(std::size_t bytes) {
  while (bytes > 0 && outputStart_ < output_.size()) {
    asio::const_buffer& first = output_[outputStart_];
    const std::size_t taken = std::min(bytes, first.size());
    first += taken;
    bytes -= taken;
    if (first.size() == 0) {
      ++outputStart_;
    }
  }
  if (unsent() > 0) {
    return;
  }
  if (continuing_) {
    continuing_ = false;
    state_ = State::body;
  } else if (!cursor_ || cursor_->done() || !fillFileChunk(false)) {
    finishAnswer();
  }
}

void Http1Session::finishAnswer() {
  if (cursor_) {
    cursor_.reset();
    ChunkBuffers::give(std::move(chunk_), limits_.fileChunkSize);
  }
  output_.clear();
  outputStart_ = 0;
  response_.reset();
  giveBackRequestMemory();
  parser_.reset();
  if (state_ != State::closed) {
    state_ = closeAfterWrite_ ? State::lingering : State::header;
  }
}

void Http1Session::giveBackRequestMemory() {
  std::size_t freed = std::exchange(requestFreed_, 0) + requestRoom();
  request_.reset();
  headerBytes_ = 0;
  if (buffer_.capacity() > limits_.keptBufferSize) {
    const std::size_t before = buffer_.capacity();
    buffer_.shrink_to_fit();  // keeps what a pipelining client sent already
    freed += before - buffer_.capacity();
  }
  holdMemory(0);
  if (freed >= limits_.largeRequest) {
    freed_ += freed;
  }
}

// A refusal always speaks HTTP/1.1 and ends the connection: what follows the refused request
// on the connection cannot be told apart from it.
Http1Session::Next Http1Session::refuse(http::Response refusal) {
  releaseRequest();
  response_ = std::make_shared<http::Response>(std::move(refusal));
  closeAfterWrite_ = true;
  const std::string length = std::to_string(response_->body.size());
  const std::array<HeadField, 2> framing{{{"Connection", "close"}, {"Content-Length", length}}};
  head_.clear();
  appendHead(head_, 11, response_->status, response_->headers, framing);
  state_ = State::writing;
  writeText(true);
  return Next::write;
}

asio::mutable_buffer Http1Session::scratch() {
  if (!chunk_) {
    chunk_ = ChunkBuffers::take(limits_.fileChunkSize);
  }
  return asio::buffer(chunk_.get(), limits_.fileChunkSize);
}

std::size_t Http1Session::takeFreedMemory() {
  return std::exchange(freed_, 0);
}

}  // namespace lupre::wire
