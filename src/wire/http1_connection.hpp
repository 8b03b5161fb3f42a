#pragma once

#include <memory>
#include <string>

#include "net/connection_budget.hpp"
#include "net/socket.hpp"
#include "net/tls_socket.hpp"
#include "protocol/http1_session.hpp"
#include "protocol/limits.hpp"
#include "wire/dispatcher.hpp"

namespace lupre::wire {

// One HTTP/1.x connection over plain TCP or TLS: does what its Http1Session says next (read,
// have a request handled, write, linger, close) and moves the bytes between the socket and the
// session. Each step is a start and a completion; every completion checks its error first.
// It tells its place in the connection budget what it is doing, and closes when the budget
// needs its room (never while a request is handled or answered; after an answer, lingering, so
// that what the kernel still holds of it reaches the client).
template <class Stream>
class Http1Connection : public std::enable_shared_from_this<Http1Connection<Stream>> {
 public:
  Http1Connection(Stream stream, const Dispatcher& dispatcher, const protocol::Limits& limits,
                  protocol::Peer peer, net::ConnectionTicket ticket = {});
  void start();

 private:
  void proceed();
  void read();
  void onRead(const boost::system::error_code& code, std::size_t bytes);
  void dispatch();
  void write();
  void onWritten(const boost::system::error_code& code, std::size_t bytes);

  // Ending the connection.
  void closeForRoom();
  void closeGracefully();
  void linger();
  void discardUntilClosed();
  void onDiscarded(const boost::system::error_code& code, std::size_t bytes);
  void fail(const boost::system::error_code& code, std::string_view what);
  void closeNow();

  Stream stream_;
  const Dispatcher& dispatcher_;
  const protocol::Limits& limits_;
  const std::string remoteAddr_;
  protocol::Http1Session session_;
  net::Timer lingerTimer_;
  net::ConnectionTicket ticket_;
  std::size_t discarded_ = 0;
  bool partial_ = false;  // bytes of the next request have come
  bool wrote_ = false;    // an answer (or a refusal) has gone out
  bool lingering_ = false;
  bool closed_ = false;
};

extern template class Http1Connection<net::Socket>;
extern template class Http1Connection<net::TlsSocket>;

}  // namespace lupre::wire
