#include "wire/http1_connection.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include "wire/connection_failure.hpp"
#include "wire/memory_return.hpp"
#include "wire/session_log.hpp"
#include "wire/thread_chunk_buffers.hpp"

namespace lupre::wire {

namespace beast = boost::beast;
namespace asio = boost::asio;

template <class Stream>
Http1Connection<Stream>::Http1Connection(Stream stream, const Dispatcher& dispatcher,
                                         const protocol::Limits& limits, protocol::Peer peer,
                                         net::ConnectionTicket ticket)
    : stream_(std::move(stream)),
      dispatcher_(dispatcher),
      limits_(limits),
      remoteAddr_(peer.address),
      session_(limits, std::move(peer), ticket.memory().requests, &threadChunkBuffers()),
      lingerTimer_(stream_.get_executor()),
      ticket_(std::move(ticket)) {}

template <class Stream>
void Http1Connection<Stream>::start() {
  ticket_.closeBy([weak = this->weak_from_this()] {
    if (const auto connection = weak.lock()) {
      connection->closeForRoom();
    }
  });
  proceed();
}

template <class Stream>
void Http1Connection<Stream>::proceed() {
  const protocol::Http1Session::Next next = session_.next();
  if (session_.hasEvents()) {
    http1SessionLog().write(session_.takeEvents(), remoteAddr_);
  }
  if (const std::size_t freed = session_.takeFreedMemory(); freed > 0) {
    noteMemoryFreed(freed, limits_, stream_.get_executor());
  }
  switch (next) {
    case protocol::Http1Session::Next::read:
      ticket_.enter(partial_ ? net::ConnectionState::unfinished : net::ConnectionState::idle);
      read();
      return;
    case protocol::Http1Session::Next::dispatch:
      partial_ = false;
      ticket_.enter(net::ConnectionState::answering);
      dispatch();
      return;
    case protocol::Http1Session::Next::wait:
      return;
    case protocol::Http1Session::Next::write:
      ticket_.enter(net::ConnectionState::answering);
      write();
      return;
    case protocol::Http1Session::Next::linger:
      ticket_.enter(net::ConnectionState::idle);  // the answer is out: what comes now is dropped
      closeGracefully();
      return;
    case protocol::Http1Session::Next::close:
      closeNow();
      return;
  }
}

template <class Stream>
void Http1Connection<Stream>::read() {
  stream_.async_read_some(session_.readBuffer(), [self = this->shared_from_this()](
                                                     const boost::system::error_code& code,
                                                     std::size_t n) { self->onRead(code, n); });
}

template <class Stream>
void Http1Connection<Stream>::onRead(const boost::system::error_code& code, std::size_t bytes) {
  if (lingering_) {
    onDiscarded(code, bytes);  // closed for room while it waited for a request
    return;
  }
  if (code) {
    fail(code, "read from");  // the client went away, most likely, before its request was whole
    return;
  }
  partial_ = true;
  ticket_.progressed();
  session_.received(bytes);
  proceed();
}

template <class Stream>
void Http1Connection<Stream>::dispatch() {
  // The callback may run before this call returns, with the write already started, so nothing may
  // follow it here.
  dispatcher_.dispatch(session_.request(), session_.response(), stream_.get_executor(),
                       [self = this->shared_from_this()] {
                         self->session_.answered();
                         self->proceed();
                       });
}

template <class Stream>
void Http1Connection<Stream>::write() {
  wrote_ = true;
  asio::async_write(stream_, session_.output(),
                    [self = this->shared_from_this()](const boost::system::error_code& code,
                                                      std::size_t n) { self->onWritten(code, n); });
}

template <class Stream>
void Http1Connection<Stream>::onWritten(const boost::system::error_code& code, std::size_t bytes) {
  if (code) {
    fail(code, "write to");
    return;
  }
  // For a file answer this may load the next chunk, and proceed() then writes again.
  session_.sent(bytes);
  proceed();
}

// Between requests, the budget may close it for room: at once if it never answered; after an
// answer, the kernel may still hold its last bytes, which a close that finds the client's next
// bytes unread would destroy (the kernel resets the connection), so it lingers, and the read
// that waits for the next request drops what it brings. One that lingers already ends by itself.
template <class Stream>
void Http1Connection<Stream>::closeForRoom() {
  if (!wrote_) {
    closeNow();
  } else if (!lingering_) {
    linger();
  }
}

// Closing right after the answer while the client is still sending would make the kernel
// reset the connection and could destroy the answer in flight; so the sending side is shut,
// and what still arrives is read and dropped for a short while.
template <class Stream>
void Http1Connection<Stream>::closeGracefully() {
  linger();
  discardUntilClosed();
}

template <class Stream>
void Http1Connection<Stream>::linger() {
  lingering_ = true;
  boost::system::error_code ignored;
  stream_.shutdown(net::Socket::shutdown_send, ignored);
  lingerTimer_.expires_after(limits_.lingerTime);
  lingerTimer_.async_wait([self = this->shared_from_this()](const boost::system::error_code& code) {
    if (!code) {
      self->closeNow();
    }
  });
}

template <class Stream>
void Http1Connection<Stream>::discardUntilClosed() {
  // Reads below any TLS layer: bytes that are dropped need no decrypting.
  beast::get_lowest_layer(stream_).async_read_some(
      session_.scratch(),
      [self = this->shared_from_this()](const boost::system::error_code& code, std::size_t n) {
        self->onDiscarded(code, n);
      });
}

template <class Stream>
void Http1Connection<Stream>::onDiscarded(const boost::system::error_code& code,
                                          std::size_t bytes) {
  discarded_ += bytes;
  // Checked after each read, so the total may pass the limit by one read: with a limit of 1000,
  // reads of 600 and 600 close at 1200.
  if (code || discarded_ > limits_.maxLingerBytes) {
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
  // The budget, the timer and failing operations can each get here, and closing makes pending
  // operations fail and return; the flag keeps the freed memory from being counted twice.
  if (closed_) {
    return;
  }
  closed_ = true;
  boost::system::error_code ignored;
  lingerTimer_.cancel();
  stream_.close(ignored);
  noteMemoryFreed(sizeof(*this) + session_.bufferedBytes(), limits_, stream_.get_executor());
}

// The member bodies are visible only here, so another stream type needs its line here and in the
// header.
template class Http1Connection<net::Socket>;
template class Http1Connection<net::TlsSocket>;

}  // namespace lupre::wire
