#include "wire/http1_connection.hpp"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <chrono>
#include <exception>

#include "base/log.hpp"
#include "http/answers.hpp"
#include "wire/chunk_line.hpp"
#include "wire/connection_failure.hpp"
#include "wire/http1_head.hpp"
#include "wire/memory_return.hpp"
#include "wire/request_target.hpp"

namespace http {

namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

constexpr std::size_t chunkSize = 32 * 1024;
// What a closing connection still reads (and drops) so that the client sees the answer rather
// than a reset, and for how long at most.
constexpr std::size_t maxLingerBytes = 1 << 20;
constexpr auto lingerTime = std::chrono::seconds(1);
// The most one read of a body brings; the buffer starts smaller and grows to it.
constexpr std::size_t bodyReadSize = 64 * 1024;
// A read buffer grown past this for one request (a large header, say) is given back after it,
// so that a kept-alive connection does not hold what one request needed.
constexpr std::size_t keptBufferSize = 16 * 1024;
// A request this large (header and body) is reported as freed memory when it is done.
constexpr std::size_t largeRequest = 64 * 1024;

// The answer to a request that is not read any further: its status and a plain-text line
// naming it, `detail` appended; the connection closes after it.
Response plainRefusal(int status, std::string_view detail = {}) {
  Response refusal;
  refusal.status = status;
  refusal.headers.set("Content-Type", "text/plain; charset=utf-8");
  std::string text = std::to_string(status) + ' ' + std::string(statusText(status));
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  refusal.body.write(std::move(text));
  return refusal;
}

// Chunk buffers for file answers, a few kept per I/O thread: a fresh buffer for every answer
// would have the allocator hand memory back to the system and fault it in again each time.
class ChunkBuffers {
 public:
  static std::unique_ptr<char[]> take() {
    if (spare_.empty()) {
      return std::make_unique_for_overwrite<char[]>(chunkSize);  // every byte sent is read first
    }
    std::unique_ptr<char[]> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  static void give(std::unique_ptr<char[]> buffer) {
    if (buffer && spare_.size() < kept) {
      spare_.push_back(std::move(buffer));
    }
  }

 private:
  static constexpr std::size_t kept = 8;
  static thread_local std::vector<std::unique_ptr<char[]>> spare_;
};

thread_local std::vector<std::unique_ptr<char[]>> ChunkBuffers::spare_;

// A request that breaks HTTP/1.x syntax (as opposed to a peer that went away mid-message).
bool isSyntaxError(const boost::system::error_code& code) {
  using beast::http::error;
  return code.category() == beast::http::make_error_code(error::bad_method).category() &&
         code != error::end_of_stream && code != error::partial_message &&
         code != error::short_read && code != error::need_buffer;
}

// A chunked body with other transfer codings before chunked ("gzip, chunked") would reach the
// handler still coded, and no coding but chunked is decoded here: 501, as HTTP asks for a
// coding the server does not know. Chunked twice is malformed: 400.
std::optional<Response> refusalOfCodings(const Headers& headers) {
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

bool hasOnlyTextParts(const Body& body) {
  for (const Body::Part& part : body.parts()) {
    if (!std::holds_alternative<std::string>(part)) {
      return false;
    }
  }
  return true;
}

}  // namespace

template <class Stream>
Http1Connection<Stream>::Http1Connection(Stream stream, const Dispatcher& dispatcher,
                                         std::string remoteAddr, bool tls)
    : stream_(std::move(stream)),
      dispatcher_(dispatcher),
      remoteAddr_(std::move(remoteAddr)),
      tls_(tls),
      lingerTimer_(stream_.get_executor()) {}

template <class Stream>
void Http1Connection<Stream>::start() {
  readHeader();
}

template <class Stream>
void Http1Connection<Stream>::readHeader() {
  parser_.emplace();
  parser_->header_limit(maxHeaderSize);
  beast::http::async_read_header(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t n) {
        self->onHeader(code, n);
      });
}

template <class Stream>
void Http1Connection<Stream>::onHeader(const boost::system::error_code& code, std::size_t bytes) {
  headerBytes_ = bytes;
  if (code == beast::http::error::header_limit) {
    refuse(plainRefusal(431));
    return;
  }
  if (code) {
    if (isSyntaxError(code)) {
      refuse(plainRefusal(400));
    } else {
      fail(code, "read from");
    }
    return;
  }
  version_ = parser_->version();  // the parser takes HTTP/1.0 and HTTP/1.1 only
  request_ = parser_->request();
  if (std::optional<Response> refusal = refusalOfHeader()) {
    refuse(std::move(*refusal));
    return;
  }
  if (!applyTarget(*request_)) {
    refuse(plainRefusal(400));
    return;
  }
  acceptHeader();
  startBody();
}

// Why a request whose header parsed must still be refused, if it must.
template <class Stream>
std::optional<Response> Http1Connection<Stream>::refusalOfHeader() const {
  const Request& request = *request_;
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

template <class Stream>
void Http1Connection<Stream>::acceptHeader() {
  Request& request = *request_;
  const std::string* host = request.headers.find("Host");
  request.host = host ? *host : std::string();
  request.remoteAddr = remoteAddr_;
  request.tls = tls_;
  keepAlive_ = parser_->keep_alive();
  closeAfterWrite_ = false;
}

template <class Stream>
void Http1Connection<Stream>::startBody() {
  if (parser_->is_done()) {
    dispatchRequest();
    return;
  }
  if (const auto length = parser_->content_length(); length && *length > maxBodySize) {
    // Never read: the request goes on without its body, and the connection ends after it.
    request_->bodyTooLarge = true;
    closeAfterWrite_ = true;
    dispatchRequest();
    return;
  }
  const std::string_view expect = request_->headers.get("Expect");
  const bool continueExpected = equalsIgnoringCase(expect, "100-continue");
  // An HTTP/1.0 client cannot take a 100 answer, so its 100-continue is ignored.
  if (expect.empty() || (continueExpected && version_ == 10)) {
    feedBody();
    return;
  }
  if (!continueExpected) {
    Response refusal;
    refusal.status = 417;
    refuse(std::move(refusal));
    return;
  }
  sendContinue();
}

template <class Stream>
void Http1Connection<Stream>::sendContinue() {
  head_.clear();
  appendHead(head_, 11, 100, Headers{}, {});
  asio::async_write(stream_, asio::buffer(head_),
                    [self = this->shared_from_this()](const boost::system::error_code& code,
                                                      std::size_t) { self->onContinue(code); });
}

template <class Stream>
void Http1Connection<Stream>::onContinue(const boost::system::error_code& code) {
  if (code) {
    fail(code, "write to");
    return;
  }
  feedBody();
}

// Hands the parser what it may parse of the buffer, until the body is complete or more must be
// read. At a chunk line only whole lines go over; see findChunkLine.
template <class Stream>
void Http1Connection<Stream>::feedBody() {
  using Verdict = ChunkLine::Verdict;
  while (!parser_->is_done()) {
    std::string_view input(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    if (parser_->atChunkLine()) {
      const ChunkLine line = findChunkLine(input, parser_->afterChunk());
      if (line.verdict == Verdict::lineTooLong) {
        refuse(plainRefusal(400));
        return;
      }
      if (line.verdict == Verdict::trailersTooLarge) {
        refuse(plainRefusal(431));
        return;
      }
      input = input.substr(0, line.bytes);
    }
    if (input.empty()) {
      readBody();
      return;
    }
    boost::system::error_code code;
    const std::size_t used = parser_->put(asio::buffer(input.data(), input.size()), code);
    buffer_.consume(used);
    if (code == beast::http::error::need_more || (!code && used == 0)) {
      readBody();
      return;
    }
    if (code) {
      onBodyError(code);
      return;
    }
  }
  dispatchRequest();
}

template <class Stream>
void Http1Connection<Stream>::readBody() {
  stream_.async_read_some(
      buffer_.prepare(beast::read_size(buffer_, bodyReadSize)),
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t n) {
        self->onBodyRead(code, n);
      });
}

template <class Stream>
void Http1Connection<Stream>::onBodyRead(const boost::system::error_code& code, std::size_t bytes) {
  if (code) {
    fail(code, "read from");  // the client went away before its body was complete
    return;
  }
  buffer_.commit(bytes);
  feedBody();
}

template <class Stream>
void Http1Connection<Stream>::onBodyError(const boost::system::error_code& code) {
  if (code == beast::http::error::body_limit && request_->bodyTooLarge) {
    // The rest of the body stays unread; the connection ends after the answer.
    closeAfterWrite_ = true;
    dispatchRequest();
    return;
  }
  refuse(plainRefusal(400));  // a malformed chunked body, say
}

template <class Stream>
void Http1Connection<Stream>::dispatchRequest() {
  response_ = std::make_shared<Response>();
  dispatcher_.dispatch(request_, response_, stream_.get_executor(),
                       [self = this->shared_from_this()] { self->writeResponse(); });
}

template <class Stream>
void Http1Connection<Stream>::writeResponse() {
  const Response& answer = *response_;
  if (!keepAlive_ || equalsIgnoringCase(answer.headers.get("Connection"), "close")) {
    closeAfterWrite_ = true;
  }
  // Content-Length from the body's size, then the connection's own decision.
  const std::string length = std::to_string(answer.body.size());
  std::array<HeadField, 2> framing;
  std::size_t count = 0;
  if (statusAllowsBody(answer.status)) {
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

  const bool sendBody = request_->method != "HEAD" && !answer.body.empty();
  if (!sendBody || hasOnlyTextParts(answer.body)) {
    writeText(sendBody);
    return;
  }
  // File stretches are read a chunk at a time; the first chunk travels with the head.
  cursor_.emplace(answer.body);
  // Idle connections hold no buffer: it goes back after the answer.
  chunk_ = ChunkBuffers::take();
  writeFileChunk(true);
}

template <class Stream>
void Http1Connection<Stream>::writeText(bool withBody) {
  std::vector<asio::const_buffer> buffers{asio::buffer(head_)};
  if (withBody) {
    for (const Body::Part& part : response_->body.parts()) {
      buffers.push_back(asio::buffer(std::get<std::string>(part)));
    }
  }
  asio::async_write(stream_, buffers,
                    [self = this->shared_from_this()](const boost::system::error_code& code,
                                                      std::size_t) { self->onWritten(code); });
}

template <class Stream>
void Http1Connection<Stream>::writeFileChunk(bool withHead) {
  std::size_t filled = 0;
  try {
    filled = cursor_->read(chunk_.get(), chunkSize);
  } catch (const std::exception& failure) {
    // The head may be gone already; the client sees the connection end early.
    logLine("http: error sending file to " + remoteAddr_ + ": " + failure.what());
    closeNow();
    return;
  }
  const std::array<asio::const_buffer, 2> buffers{
      asio::buffer(head_.data(), withHead ? head_.size() : 0), asio::buffer(chunk_.get(), filled)};
  asio::async_write(stream_, buffers,
                    [self = this->shared_from_this()](const boost::system::error_code& code,
                                                      std::size_t) { self->onFileChunk(code); });
}

template <class Stream>
void Http1Connection<Stream>::onFileChunk(const boost::system::error_code& code) {
  if (!code && !cursor_->done()) {
    writeFileChunk(false);
    return;
  }
  cursor_.reset();
  ChunkBuffers::give(std::move(chunk_));
  onWritten(code);
}

template <class Stream>
void Http1Connection<Stream>::onWritten(const boost::system::error_code& code) {
  response_.reset();
  giveBackRequestMemory();
  if (code) {
    fail(code, "write to");
    return;
  }
  if (closeAfterWrite_) {
    closeGracefully();
    return;
  }
  readHeader();
}

template <class Stream>
void Http1Connection<Stream>::giveBackRequestMemory() {
  std::size_t freed = request_ ? headerBytes_ + request_->body.capacity() : 0;
  request_.reset();
  if (buffer_.capacity() > keptBufferSize) {
    const std::size_t before = buffer_.capacity();
    buffer_.shrink_to_fit();  // keeps what a pipelining client sent already
    freed += before - buffer_.capacity();
  }
  if (freed >= largeRequest) {
    noteMemoryFreed(freed, stream_.get_executor());
  }
}

// A refusal always speaks HTTP/1.1 and ends the connection: what follows the refused request
// on the connection cannot be told apart from it.
template <class Stream>
void Http1Connection<Stream>::refuse(Response refusal) {
  response_ = std::make_shared<Response>(std::move(refusal));
  closeAfterWrite_ = true;
  const std::string length = std::to_string(response_->body.size());
  const std::array<HeadField, 2> framing{{{"Connection", "close"}, {"Content-Length", length}}};
  head_.clear();
  appendHead(head_, 11, response_->status, response_->headers, framing);
  writeText(true);
}

// Closing right after the answer while the client is still sending would make the kernel
// reset the connection and could destroy the answer in flight; so the sending side is shut,
// and what still arrives is read and dropped for a short while.
template <class Stream>
void Http1Connection<Stream>::closeGracefully() {
  boost::system::error_code ignored;
  stream_.shutdown(Socket::shutdown_send, ignored);
  lingerTimer_.expires_after(lingerTime);
  lingerTimer_.async_wait([self = this->shared_from_this()](const boost::system::error_code& code) {
    if (!code) {
      self->closeNow();
    }
  });
  discardUntilClosed();
}

template <class Stream>
void Http1Connection<Stream>::discardUntilClosed() {
  if (!chunk_) {
    chunk_ = ChunkBuffers::take();
  }
  beast::get_lowest_layer(stream_).async_read_some(
      asio::buffer(chunk_.get(), chunkSize),
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t n) {
        self->onDiscarded(code, n);
      });
}

template <class Stream>
void Http1Connection<Stream>::onDiscarded(const boost::system::error_code& code,
                                          std::size_t bytes) {
  discarded_ += bytes;
  if (code || discarded_ > maxLingerBytes) {
    closeNow();  // the answer is out; whatever ends the lingering is no failure
    return;
  }
  discardUntilClosed();
}

template <class Stream>
void Http1Connection<Stream>::fail(const boost::system::error_code& code, std::string_view what) {
  logFailure("http", code, what, remoteAddr_);
  closeNow();
}

template <class Stream>
void Http1Connection<Stream>::closeNow() {
  if (closed_) {
    return;
  }
  closed_ = true;
  boost::system::error_code ignored;
  lingerTimer_.cancel();
  stream_.close(ignored);
  noteMemoryFreed(sizeof(*this) + buffer_.capacity() + head_.capacity(), stream_.get_executor());
}

template class Http1Connection<Socket>;
template class Http1Connection<TlsSocket>;

}  // namespace http
