#include "wire/http2_connection.hpp"

#include <boost/asio/write.hpp>

#include "base/limited_log.hpp"
#include "base/log.hpp"
#include "wire/connection_failure.hpp"
#include "wire/memory_return.hpp"
#include "wire/session_log.hpp"

namespace lupre::wire {

namespace asio = boost::asio;

Http2Connection::Http2Connection(net::TlsSocket stream, const Dispatcher& dispatcher,
                                 const protocol::Limits& limits, protocol::Peer peer,
                                 net::ConnectionTicket ticket)
    : stream_(std::move(stream)),
      dispatcher_(dispatcher),
      limits_(limits),
      remoteAddr_(peer.address),
      session_(limits, std::move(peer), nullptr, ticket.memory()),
      ticket_(std::move(ticket)),
      lingerTimer_(stream_.get_executor()) {}

void Http2Connection::start() {
  ticket_.closeBy([weak = weak_from_this()] {
    if (const auto connection = weak.lock()) {
      connection->closeForRoom();
    }
  });
  if (base::Status started = session_.start(); !started.ok()) {
    static base::LimitedLog failures;  // any client may open connections again and again
    failures.write(started.error().text() + " for " + remoteAddr_);
    closeNow();
    return;
  }
  flush();
  read();
}

// A quick handler answers at once, inside dispatch: those answers wait for the one flush
// after all the read's requests are handed out, so that a burst of them goes out in one write.
// The others answer later, on this connection's loop.
void Http2Connection::dispatchRequests() {
  dispatching_ = true;
  while (std::optional<protocol::Http2Session::Delivery> delivery = session_.takeRequest()) {
    ++handling_;
    ticket_.enter(net::ConnectionState::answering);
    dispatcher_.dispatch(std::move(delivery->request), std::move(delivery->response),
                         stream_.get_executor(),
                         [self = shared_from_this(), exchange = std::move(delivery->exchange)] {
                           self->answer(exchange);
                         });
  }
  dispatching_ = false;
}

void Http2Connection::answer(const std::shared_ptr<protocol::Http2Session::Exchange>& exchange) {
  --handling_;
  if (closed_) {
    return;  // the client left meanwhile
  }
  answered_ = true;
  session_.respond(exchange);
  if (!dispatching_) {
    flush();
  }
}

void Http2Connection::read() {
  stream_.async_read_some(asio::buffer(input_),
                          [self = shared_from_this()](const boost::system::error_code& code,
                                                      std::size_t n) { self->onRead(code, n); });
}

void Http2Connection::onRead(const boost::system::error_code& code, std::size_t bytes) {
  if (lingering_) {
    discarded_ += bytes;
    if (code || discarded_ > limits_.maxLingerBytes) {
      closeNow();  // the answers are out; whatever ends the lingering is no failure
    } else {
      read();
    }
    return;
  }
  if (code) {
    fail(code, "read from");
    return;
  }
  if (closed_) {
    return;
  }
  const bool open = session_.receive(input_.data(), bytes);
  giveBackFreedMemory();
  if (!open) {
    closeNow();
    return;
  }
  dispatchRequests();
  flush();
  if (!closed_) {
    read();
  }
}

// Writes what the session has to send; one write is in flight at most. When nothing is left
// and the session wants neither to read nor to write, the connection is over.
void Http2Connection::flush() {
  logEvents();  // of answers submitted
  if (writing_ || closed_ || lingering_) {
    return;
  }
  const std::optional<std::string_view> output = session_.output();
  logEvents();  // of the bodies read into it
  giveBackFreedMemory();
  if (!output) {
    closeNow();
    return;
  }
  if (output->empty()) {
    if (session_.finished()) {
      closeNow();
    }
    tellState();
    return;
  }
  writing_ = true;
  ticket_.enter(net::ConnectionState::answering);
  asio::async_write(stream_, asio::buffer(output->data(), output->size()),
                    [self = shared_from_this()](const boost::system::error_code& code,
                                                std::size_t n) { self->onWritten(code, n); });
}

void Http2Connection::onWritten(const boost::system::error_code& code, std::size_t bytes) {
  writing_ = false;
  if (code) {
    fail(code, "write to");
    return;
  }
  session_.sent(bytes);
  flush();
}

// Streams whose answers wait for the client's window, or whose requests have not all come,
// count as unfinished: they may be closed for room once no idle connection is left.
void Http2Connection::tellState() {
  if (handling_ > 0) {
    ticket_.enter(net::ConnectionState::answering);
  } else if (session_.openStreams() > 0) {
    ticket_.enter(net::ConnectionState::unfinished);
  } else {
    ticket_.enter(net::ConnectionState::idle);
  }
}

void Http2Connection::logEvents() {
  if (session_.hasEvents()) {
    http2SessionLog().write(session_.takeEvents(), remoteAddr_);
  }
}

void Http2Connection::giveBackFreedMemory() {
  if (const std::size_t freed = session_.takeFreedMemory(); freed > 0) {
    noteMemoryFreed(freed, limits_, stream_.get_executor());
  }
}

void Http2Connection::fail(const boost::system::error_code& code, std::string_view what) {
  if (!closed_) {
    logFailure("http2", code, what, remoteAddr_);  // after closeNow the errors are our own doing
  }
  closeNow();
}

// Closed for room while no handler runs and no write is in flight: at once if it never
// answered; after an answer, the kernel may still hold its last bytes, which a close that finds
// the client's frames unread would destroy (the kernel resets the connection), so the sending
// side is shut and what still comes is dropped, until the client closes or a short while ends.
void Http2Connection::closeForRoom() {
  if (!answered_) {
    closeNow();
    return;
  }
  if (lingering_ || closed_) {
    return;
  }
  lingering_ = true;
  boost::system::error_code ignored;
  stream_.shutdown(net::Socket::shutdown_send, ignored);
  lingerTimer_.expires_after(limits_.lingerTime);
  lingerTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& code) {
    if (!code) {
      self->closeNow();
    }
  });
}

void Http2Connection::closeNow() {
  if (closed_) {
    return;
  }
  closed_ = true;
  boost::system::error_code ignored;
  lingerTimer_.cancel();
  stream_.close(ignored);
  // The session's tables and buffers go with the connection, soon after.
  noteMemoryFreed(sizeof(*this) + session_.bufferedBytes() + session_.waitingAnswerBytes(), limits_,
                  stream_.get_executor());
}

}  // namespace lupre::wire
