#include "wire/http1_connection.hpp"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <exception>

#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/url_path.hpp"

namespace http {

namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

constexpr std::size_t chunkSize = 32 * 1024;
// What a closing connection still reads (and drops) so that the client sees the answer rather
// than a reset, and for how long at most.
constexpr std::size_t maxLingerBytes = 1 << 20;
constexpr auto lingerTime = std::chrono::seconds(1);

constexpr std::string_view badRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\nContent-Length: 15\r\n\r\n400 Bad Request";
constexpr std::string_view missingHost =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\nContent-Length: 45\r\n\r\n400 Bad Request: missing required Host header";
constexpr std::string_view headerTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\nContent-Length: 35\r\n\r\n431 Request Header Fields Too Large";
constexpr std::string_view expectationFailed =
    "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view continueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

// Header values must not break the framing: line breaks become blanks.
void appendFieldValue(std::string& out, std::string_view value) {
  for (const char c : value) {
    out += (c == '\r' || c == '\n') ? ' ' : c;
  }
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
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t) {
        self->onHeader(code);
      });
}

template <class Stream>
void Http1Connection<Stream>::onHeader(const boost::system::error_code& code) {
  if (code == beast::http::error::header_limit) {
    refuse(headerTooLarge);
    return;
  }
  if (code) {
    if (isSyntaxError(code)) {
      refuse(badRequest);
    } else {
      closeNow();
    }
    return;
  }
  version_ = parser_->version();  // the parser takes HTTP/1.0 and HTTP/1.1 only
  request_ = parser_->request();
  Request& request = *request_;
  const std::string* host = request.headers.find("Host");
  if (version_ == 11 && host == nullptr && request.method != "CONNECT") {
    refuse(missingHost);
    return;
  }
  // Two Host fields, or a transfer coding other than chunked at the end, leave the request's
  // target or its end in doubt, which is how requests are smuggled past intermediaries.
  if (request.headers.all("Host").size() > 1 ||
      (request.headers.has("Transfer-Encoding") && !parser_->chunked())) {
    refuse(badRequest);
    return;
  }
  std::optional<Target> target = parseTarget(request.target, request.method);
  if (!target) {
    refuse(badRequest);
    return;
  }
  request.path = std::move(target->path);
  request.rawPath = std::move(target->rawPath);
  request.rawQuery = std::move(target->rawQuery);
  request.host = host ? *host : std::string();
  request.remoteAddr = remoteAddr_;
  request.tls = tls_;
  keepAlive_ = parser_->keep_alive();
  closeAfterWrite_ = false;

  if (parser_->is_done()) {
    dispatchRequest();
    return;
  }
  if (const auto length = parser_->content_length(); length && *length > maxBodySize) {
    // Never read: the request goes on without its body, and the connection ends after it.
    request.bodyTooLarge = true;
    closeAfterWrite_ = true;
    dispatchRequest();
    return;
  }
  const std::string_view expect = request.headers.get("Expect");
  if (expect.empty()) {
    readBody();
    return;
  }
  if (!equalsIgnoringCase(expect, "100-continue") || version_ != 11) {
    refuse(expectationFailed);
    return;
  }
  asio::async_write(
      stream_, asio::buffer(continueAnswer),
      [self = this->shared_from_this()](const boost::system::error_code& written, std::size_t) {
        if (written) {
          self->closeNow();
        } else {
          self->readBody();
        }
      });
}

template <class Stream>
void Http1Connection<Stream>::readBody() {
  beast::http::async_read(stream_, buffer_, *parser_,
                          [self = this->shared_from_this()](const boost::system::error_code& code,
                                                            std::size_t) { self->onBody(code); });
}

template <class Stream>
void Http1Connection<Stream>::onBody(const boost::system::error_code& code) {
  if (code == beast::http::error::body_limit && request_->bodyTooLarge) {
    // The rest of the body stays unread; the connection ends after the answer.
    closeAfterWrite_ = true;
    dispatchRequest();
    return;
  }
  if (code) {
    if (isSyntaxError(code)) {
      refuse(badRequest);  // a malformed chunked body, say
    } else {
      closeNow();  // the client went away before its body was complete
    }
    return;
  }
  dispatchRequest();
}

template <class Stream>
void Http1Connection<Stream>::dispatchRequest() {
  dispatcher_.dispatch(request_, stream_.get_executor(),
                       [self = this->shared_from_this()](std::shared_ptr<Response> response) {
                         self->writeResponse(std::move(response));
                       });
}

template <class Stream>
void Http1Connection<Stream>::writeResponse(std::shared_ptr<Response> response) {
  response_ = std::move(response);
  const Response& answer = *response_;
  const bool head = request_->method == "HEAD";
  if (!keepAlive_ || equalsIgnoringCase(answer.headers.get("Connection"), "close")) {
    closeAfterWrite_ = true;
  }

  head_.clear();
  head_ += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head_ += std::to_string(answer.status);
  head_ += ' ';
  const std::string_view reason = statusText(answer.status);
  head_ += reason.empty() ? "status code " + std::to_string(answer.status) : std::string(reason);
  head_ += "\r\n";
  for (const Headers::Field& field : answer.headers.fields()) {
    if (equalsIgnoringCase(field.name, "Connection")) {
      continue;  // the connection's own decision, written below
    }
    head_ += field.name;
    head_ += ": ";
    appendFieldValue(head_, field.value);
    head_ += "\r\n";
  }
  if (statusAllowsBody(answer.status)) {
    head_ += "Content-Length: ";
    head_ += std::to_string(answer.body.size());
    head_ += "\r\n";
  }
  if (closeAfterWrite_) {
    if (version_ == 11) {
      head_ += "Connection: close\r\n";
    }
  } else if (version_ == 10) {
    head_ += "Connection: keep-alive\r\n";
  }
  head_ += "\r\n";

  const bool sendBody = !head && !answer.body.empty();
  if (!sendBody || hasOnlyTextParts(answer.body)) {
    std::vector<asio::const_buffer> buffers{asio::buffer(head_)};
    if (sendBody) {
      for (const Body::Part& part : answer.body.parts()) {
        buffers.push_back(asio::buffer(std::get<std::string>(part)));
      }
    }
    asio::async_write(stream_, buffers,
                      [self = this->shared_from_this()](const boost::system::error_code& code,
                                                        std::size_t) { self->onWritten(code); });
    return;
  }
  // File stretches are read a chunk at a time; the first chunk travels with the head.
  cursor_.emplace(answer.body);
  // Idle connections hold no buffer: it goes back after the answer.
  chunk_ = ChunkBuffers::take();
  writeNextChunk(true);
}

template <class Stream>
void Http1Connection<Stream>::writeNextChunk(bool withHead) {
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
  asio::async_write(
      stream_, buffers,
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t) {
        if (code || self->cursor_->done()) {
          self->cursor_.reset();
          ChunkBuffers::give(std::move(self->chunk_));
          self->onWritten(code);
          return;
        }
        self->writeNextChunk(false);
      });
}

template <class Stream>
void Http1Connection<Stream>::onWritten(const boost::system::error_code& code) {
  response_.reset();
  request_.reset();
  if (code) {
    closeNow();
    return;
  }
  if (closeAfterWrite_) {
    closeGracefully();
    return;
  }
  readHeader();
}

template <class Stream>
void Http1Connection<Stream>::refuse(std::string_view answer) {
  asio::async_write(
      stream_, asio::buffer(answer),
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t) {
        if (code) {
          self->closeNow();
        } else {
          self->closeGracefully();
        }
      });
}

// Closing right after the answer while the client is still sending would make the kernel
// reset the connection and could destroy the answer in flight; so the sending side is shut,
// and what still arrives is read and dropped for a short while.
template <class Stream>
void Http1Connection<Stream>::closeGracefully() {
  auto& socket = beast::get_lowest_layer(stream_);
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_send, ignored);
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
        self->discarded_ += n;
        if (code || self->discarded_ > maxLingerBytes) {
          self->closeNow();
          return;
        }
        self->discardUntilClosed();
      });
}

template <class Stream>
void Http1Connection<Stream>::closeNow() {
  boost::system::error_code ignored;
  lingerTimer_.cancel();
  beast::get_lowest_layer(stream_).close(ignored);
}

template class Http1Connection<Socket>;
template class Http1Connection<TlsSocket>;

}  // namespace http
