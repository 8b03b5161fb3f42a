#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "net/connection_budget.hpp"
#include "net/tls_socket.hpp"
#include "protocol/http2_session.hpp"
#include "protocol/limits.hpp"
#include "wire/dispatcher.hpp"

namespace lupre::wire {

// One HTTP/2 connection over TLS (ALPN "h2"): moves bytes between the socket and its
// Http2Session, one read and at most one write in flight, and takes each request the session
// has completed, once it has returned, to the dispatcher. Many streams are served at once; each is
// answered whenever its handler is done. It tells its place in the connection budget what it is
// doing, and closes when the budget needs its room (never while a handler runs or a write is in
// flight; after an answer, lingering, so that what the kernel still holds of it reaches the
// client).
class Http2Connection final : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(net::TlsSocket stream, const Dispatcher& dispatcher,
                  const protocol::Limits& limits, protocol::Peer peer,
                  net::ConnectionTicket ticket = {});

  void start();

 private:
  void dispatchRequests();
  void answer(const std::shared_ptr<protocol::Http2Session::Exchange>& exchange);
  void read();
  void onRead(const boost::system::error_code& code, std::size_t bytes);
  void flush();
  void onWritten(const boost::system::error_code& code, std::size_t bytes);
  void logEvents();
  void giveBackFreedMemory();
  void tellState();
  void fail(const boost::system::error_code& code, std::string_view what);
  void closeForRoom();
  void closeNow();

  net::TlsSocket stream_;
  const Dispatcher& dispatcher_;
  const protocol::Limits& limits_;
  const std::string remoteAddr_;
  protocol::Http2Session session_;
  std::array<std::uint8_t, protocol::Limits::http2ReadSize> input_{};  // what one read brings
  net::ConnectionTicket ticket_;
  net::Timer lingerTimer_;
  std::size_t handling_ = 0;   // requests handed to the dispatcher and not yet answered
  std::size_t discarded_ = 0;  // what came while it lingered
  bool answered_ = false;      // an answer has gone to the session
  bool writing_ = false;
  bool dispatching_ = false;  // the requests of one read are being handed out
  bool lingering_ = false;
  bool closed_ = false;
};

}  // namespace lupre::wire
