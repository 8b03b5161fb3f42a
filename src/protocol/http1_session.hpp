#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_pool.hpp"
#include "http/body_cursor.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "protocol/chunk_buffers.hpp"
#include "protocol/limits.hpp"
#include "protocol/peer.hpp"
#include "protocol/request_memory.hpp"
#include "protocol/request_parser.hpp"
#include "protocol/session_event.hpp"

namespace lupre::protocol {

// The HTTP/1.x protocol of one connection, without any I/O: it is given the bytes that arrive,
// says what the connection is to do next, hands out each request and gives the bytes of its
// answer. Requests are answered one after the other, in order, so pipelined requests work
// too; while one is handled no more is read, so a client holds at most one request here. The
// connection that drives it owns the socket; a test or a fuzzer drives it with bytes alone.
// Its buffers are those of Beast's parser (Asio's buffer types, which hold no socket).
class Http1Session {
 public:
  enum class Next {
    read,      // read into readBuffer(), then received()
    dispatch,  // have request() handled into response(), then answered()
    wait,      // nothing until answered()
    write,     // write output(), then sent()
    linger,    // the answer is out and the connection ends: see Limits::maxLingerBytes
    close,     // close at once
  };

  // What a request in progress holds beyond what a connection keeps is taken from `memory`
  // (none: unbounded); see Limits::maxRequestMemory. File chunks are read into buffers of
  // `chunks` (none: each made anew).
  Http1Session(const Limits& limits, Peer peer, base::MemoryPool* memory = nullptr,
               ChunkBuffers* chunks = nullptr);
  Http1Session(const Http1Session&) = delete;
  Http1Session& operator=(const Http1Session&) = delete;

  // Goes on as far as the bytes at hand allow, and says what the connection is to do.
  Next next();

  // Where the next read goes (growing the buffer as far as one read may bring), and what came.
  boost::beast::net::mutable_buffer readBuffer();
  void received(std::size_t bytes);

  // The request to handle, and the answer to fill, both empty but for the request's own.
  const std::shared_ptr<http::Request>& request() const { return request_; }
  const std::shared_ptr<http::Response>& response() const { return response_; }
  void answered();

  // The bytes to write, and how many of them went out.
  std::span<const boost::beast::net::const_buffer> output() const;
  void sent(std::size_t bytes);

  // A buffer for dropping what a closing connection still receives.
  boost::beast::net::mutable_buffer scratch();

  // What the session met since the last call that the connection is to log.
  bool hasEvents() const { return !events_.empty(); }
  std::vector<SessionEvent> takeEvents() { return std::exchange(events_, {}); }

  // Memory freed by large requests since the last call, for the allocator to take back.
  std::size_t takeFreedMemory();
  // The room of the session's own buffers, for the same purpose at the end.
  std::size_t bufferedBytes() const { return buffer_.capacity() + head_.capacity(); }

 private:
  enum class State { header, body, handling, writing, lingering, closed };

  Next readHeader();
  Next readMore();
  std::size_t requestRoom() const;
  bool countRequest();
  void releaseRequest();
  Next acceptHeader();
  Next startBody();
  Next feedBody();
  Next onBodyError(const boost::system::error_code& code);
  Next dispatch();
  Next refuse(http::Response refusal);
  void writeText(bool withBody);
  bool fillFileChunk(bool withHead);
  void finishAnswer();
  void giveBackRequestMemory();
  std::unique_ptr<char[]> takeChunk();
  std::size_t unsent() const;

  const Limits& limits_;
  const Peer peer_;
  RequestMemory memory_;      // the buffer's and the request's room beyond what is kept
  RequestMemory::Room room_;  // what the request is counted as holding
  State state_ = State::header;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::shared_ptr<http::Request> request_;
  std::shared_ptr<http::Response> response_;
  std::optional<http::BodyCursor> cursor_;
  std::string head_;
  std::vector<boost::beast::net::const_buffer> output_;
  std::size_t outputStart_ = 0;
  ChunkBuffers* const chunks_;
  std::unique_ptr<char[]> chunk_;  // file chunks on the way out, dropped bytes when closing
  std::size_t headerBytes_ = 0;    // the request's head, as its fields hold it
  std::size_t requestFreed_ = 0;   // what the request let go once it was answered
  std::size_t freed_ = 0;
  std::vector<SessionEvent> events_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool closeAfterWrite_ = false;
  bool continuing_ = false;  // the output is "100 Continue": the body comes next
};

}  // namespace lupre::protocol
