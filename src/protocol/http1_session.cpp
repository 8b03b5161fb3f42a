#include "protocol/http1_session.hpp"

#include <array>
#include <boost/beast/core/read_size.hpp>
#include <utility>

#include "base/ascii.hpp"
#include "http/answers.hpp"
#include "http/complete_response.hpp"
#include "protocol/chunk_line.hpp"
#include "protocol/http1_head.hpp"
#include "protocol/http1_refusals.hpp"
#include "protocol/refusal.hpp"
#include "protocol/request_target.hpp"

namespace lupre::protocol {

namespace beast = boost::beast;
namespace asio = boost::beast::net;  // the buffer types Beast takes

namespace {

bool hasOnlyTextParts(const http::Body& body) {
  for (const http::Body::Part& part : body.parts()) {
    if (!std::holds_alternative<std::string>(part)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Http1Session::Http1Session(const Limits& limits, Peer peer, base::MemoryPool* memory,
                           ChunkBuffers* chunks)
    : limits_(limits), peer_(std::move(peer)), memory_(limits, memory), chunks_(chunks) {}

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
    events_.push_back({SessionEvent::readFailed, {}, code});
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
  if (memory_.countBuffer(buffer_.capacity())) {
    return Next::read;
  }
  freed_ += buffer_.capacity();  // the allocator is to have it back, as after a large request
  buffer_.clear();
  buffer_.shrink_to_fit();
  memory_.countBuffer(buffer_.capacity());
  return state_ == State::header ? refuse(plainRefusal(431, headsTooMany))
                                 : refuse(plainRefusal(413, bodiesTooMany));
}

// What the request holds: its fields (as long as its head) and its body's room.
std::size_t Http1Session::requestRoom() const {
  return request_ ? headerBytes_ + request_->body.capacity() : 0;
}

// Counts what the request holds now: its fields (as long as its head) and its body's room.
bool Http1Session::countRequest() {
  return memory_.count(room_, request_
                                  ? RequestMemory::Room{headerBytes_, request_->body.capacity()}
                                  : RequestMemory::Room{});
}

// The fields and body of a request that has been answered go at once beyond what is kept.
void Http1Session::releaseRequest() {
  if (!request_) {
    return;  // refused before its head was whole
  }
  if (const std::size_t freed = memory_.release(room_, *request_, requestRoom()); freed > 0) {
    requestFreed_ += freed;
    headerBytes_ = 0;
  }
}

Http1Session::Next Http1Session::acceptHeader() {
  version_ = parser_->version();  // the parser takes HTTP/1.0 and HTTP/1.1 only
  request_ = parser_->request();
  if (std::optional<http::Response> refusal =
          refusalOfHead(*request_, version_, parser_->chunked())) {
    return refuse(std::move(*refusal));
  }
  if (!countRequest()) {  // its fields, now that they are made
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
        !memory_.growBody(room_, request_->body,
                          std::min(request_->body.size() + input.size(), limits_.maxBodySize))) {
      return refuse(plainRefusal(413, bodiesTooMany));
    }
    boost::system::error_code code;
    const std::size_t used = parser_->put(asio::buffer(input.data(), input.size()), code);
    buffer_.consume(used);
    if (request_->bodyTooLarge) {
      countRequest();  // gives back the room of the body dropped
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
  chunk_ = takeChunk();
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
  const base::Result<std::size_t> filled = cursor_->read(chunk_.get(), limits_.fileChunkSize);
  if (!filled.ok()) {
    // The head may be gone already; the client sees the connection end early.
    events_.push_back({SessionEvent::fileFailed, filled.error().text(), {}});
    state_ = State::closed;
    return false;
  }
  output_.assign({asio::buffer(head_.data(), withHead ? head_.size() : 0),
                  asio::buffer(chunk_.get(), filled.value())});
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
    if (chunks_ != nullptr) {
      chunks_->give(std::move(chunk_), limits_.fileChunkSize);
    }
    chunk_.reset();  // idle connections hold no buffer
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
  countRequest();
  if (buffer_.capacity() > limits_.keptBufferSize) {
    const std::size_t before = buffer_.capacity();
    buffer_.shrink_to_fit();  // keeps what a pipelining client sent already
    freed += before - buffer_.capacity();
  }
  memory_.countBuffer(buffer_.capacity());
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
    chunk_ = takeChunk();
  }
  return asio::buffer(chunk_.get(), limits_.fileChunkSize);
}

std::unique_ptr<char[]> Http1Session::takeChunk() {
  if (chunks_ == nullptr) {
    return std::make_unique_for_overwrite<char[]>(limits_.fileChunkSize);  // all is read first
  }
  return chunks_->take(limits_.fileChunkSize);
}

std::size_t Http1Session::takeFreedMemory() {
  return std::exchange(freed_, 0);
}

}  // namespace lupre::protocol
