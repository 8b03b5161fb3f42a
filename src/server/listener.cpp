#include "server/listener.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "base/accept_errors.hpp"
#include "base/client_key.hpp"
#include "base/listen_address.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "net/remote_address.hpp"
#include "net/tls_context.hpp"
#include "net/tls_socket.hpp"
#include "protocol/peer.hpp"
#include "server/plain_http.hpp"
#include "wire/http1_connection.hpp"
#include "wire/http2_connection.hpp"
#include "wire/memory_return.hpp"

namespace lupre::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A number, or a service name such as "http". The system's lookup would also take " 8080" with
// a blank, but the setting is used as it stands, so anything else is no port.
std::optional<unsigned short> resolvePort(const std::string& port) {
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
    if (port.size() > 5 || std::stoul(port) > 65535) {
      return std::nullopt;
    }
    return static_cast<unsigned short>(std::stoul(port));
  }
  const bool serviceName =
      !port.empty() && std::all_of(port.begin(), port.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '-'; });
  if (!serviceName) {
    return std::nullopt;
  }
  boost::system::error_code code;
  asio::io_context scratch;
  tcp::resolver resolver(scratch);
  const auto results = resolver.resolve("", port, tcp::resolver::passive, code);
  if (code || results.empty()) {
    return std::nullopt;
  }
  return results.begin()->endpoint().port();
}

bool isPassing(const boost::system::error_code& code) {
  return code.category() == boost::system::system_category() &&
         base::acceptErrorPasses(code.value());
}

// Winsock's numbers on Windows, errno values elsewhere.
std::string describeSocketError(const boost::system::error_code& code) {
  return base::describeSystemError(std::error_code(code.value(), std::system_category()));
}

void startTls(net::Socket socket, const wire::Dispatcher& dispatcher,
              const protocol::Limits& limits, SSL_CTX* tls, protocol::Peer peer,
              net::ConnectionTicket ticket) {
  if (tls == nullptr) {
    return;  // no context for this loop, which the log says: the socket closes
  }
  // Idle, as the budget counts it, until the client's first bytes come.
  auto stream = std::make_shared<net::TlsSocket>(std::move(socket), tls);
  ticket.closeBy([weak = std::weak_ptr<net::TlsSocket>(stream)] {
    if (const std::shared_ptr<net::TlsSocket> unfinished = weak.lock()) {
      boost::system::error_code ignored;
      unfinished->lowest_layer().close(ignored);
    }
  });
  std::function<void()> heard = ticket.progressMarker();  // before the ticket moves below
  stream->async_handshake(std::move(heard), [stream, &dispatcher, &limits, peer = std::move(peer),
                                             ticket = std::move(ticket)](
                                                const boost::system::error_code& code) mutable {
    if (code) {
      // Any client can fail handshakes as fast as it connects: one line a minute at most.
      static base::LimitedLog handshakeErrors;
      if (!ticket.pickedForRoom()) {
        if (const std::optional<std::size_t> since = handshakeErrors.add()) {
          base::logLine(base::withCount(
              "http: TLS handshake error from " + peer.address + ": " + net::describeTlsError(code),
              *since));
        }
      }
      boost::system::error_code ignored;
      stream->lowest_layer().close(ignored);
      wire::noteMemoryFreed(net::TlsSocket::handshakeMemory, limits, stream->get_executor());
      return;
    }
    if (net::negotiatedProtocol(stream->native_handle()) == "h2") {
      std::make_shared<wire::Http2Connection>(std::move(*stream), dispatcher, limits,
                                              std::move(peer), std::move(ticket))
          ->start();
    } else {
      std::make_shared<wire::Http1Connection<net::TlsSocket>>(
          std::move(*stream), dispatcher, limits, std::move(peer), std::move(ticket))
          ->start();
    }
  });
}

bool isOutOfDescriptors(const boost::system::error_code& code) {
  return code.category() == boost::system::system_category() &&
         base::acceptRanOutOfDescriptors(code.value());
}

}  // namespace

base::Status bindListener(tcp::acceptor& acceptor, const std::string& port) {
  const std::string address = ":" + port;
  const std::optional<unsigned short> number = resolvePort(port);
  if (!number) {
    return base::Error(fmt::format("listen tcp {}: unknown port", address));
  }
  boost::system::error_code code;
  acceptor.open(tcp::v6(), code);
  if (!code) {
    acceptor.set_option(asio::ip::v6_only(false), code);
  }
  tcp::endpoint endpoint(tcp::v6(), *number);
  if (code) {
    // No IPv6 on this host: IPv4 alone.
    boost::system::error_code ignored;
    acceptor.close(ignored);
    code.clear();
    acceptor.open(tcp::v4(), code);
    endpoint = tcp::endpoint(tcp::v4(), *number);
  }
  if (code) {
    return base::Error(
        fmt::format("listen tcp {}: socket: {}", address, describeSocketError(code)));
  }
  code = base::claimListeningAddress(acceptor);
  if (!code) {
    acceptor.bind(endpoint, code);
  }
  if (code) {
    return base::Error(fmt::format("listen tcp {}: bind: {}", address, describeSocketError(code)));
  }
  acceptor.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    return base::Error(
        fmt::format("listen tcp {}: listen: {}", address, describeSocketError(code)));
  }
  return {};
}

Listener::Listener(tcp::acceptor& acceptor, IoThreads& threads, const wire::Dispatcher& dispatcher,
                   const protocol::Limits& limits, net::TlsContexts* tls,
                   const http::TrustedProxies& proxies, net::ConnectionBudget& budget,
                   std::function<void(base::Error)> failed)
    : acceptor_(acceptor),
      threads_(threads),
      dispatcher_(dispatcher),
      limits_(limits),
      tls_(tls),
      proxies_(proxies),
      budget_(budget),
      failed_(std::move(failed)),
      retry_(acceptor.get_executor()),
      spare_(acceptor.get_executor()) {}

void Listener::start() {
  asio::post(acceptor_.get_executor(), [this] {
    keepSpare();
    acceptNext();
  });
}

void Listener::acceptNext() {
  const std::size_t loop = threads_.next();
  acceptor_.async_accept(threads_.loop(loop),
                         [this, loop](const boost::system::error_code& code, net::Socket socket) {
                           onAccepted(code, std::move(socket), loop);
                         });
}

void Listener::retryAfter(std::chrono::milliseconds delay) {
  retry_.expires_after(delay);
  retry_.async_wait([this](const boost::system::error_code& waited) {
    if (!waited) {
      acceptNext();
    }
  });
}

bool Listener::keepSpare() {
  boost::system::error_code failed;
  if (!spare_.is_open()) {
    spare_.open(tcp::v4(), failed);
  }
  return !failed;
}

void Listener::onAccepted(const boost::system::error_code& code, net::Socket socket,
                          std::size_t loop) {
  if (code == asio::error::operation_aborted) {
    return;
  }
  if (code) {
    if (!isPassing(code)) {
      failed_(base::Error("accept tcp: " + describeSocketError(code)));
      return;
    }
    onPassingError(code);
    return;
  }
  retryDelay_ = std::chrono::milliseconds(0);
  boost::system::error_code ignored;
  // With no descriptor free for the spare, this connection holds the last one: another is
  // closed for it, and only when none can be, this one is, and the spare takes its descriptor.
  if (!keepSpare() && budget_.roomComing() == 0 && !makeRoom()) {
    socket.close(ignored);
    keepSpare();
    noRoom_.write("http: new connections closed at once, no descriptor being free");
    acceptNext();
    return;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  // The budget counts connections by their peer: behind a proxy, its connections for all the
  // clients it serves.
  protocol::Peer remote{net::formatRemoteAddress(peer), tls_ != nullptr,
                        proxies_.contains(peer.address()) ? &proxies_ : nullptr};
  net::ConnectionBudget::Admission admission =
      budget_.admit(base::clientKey(remote.address), socket.get_executor());
  madeRoom_.write("http: waiting connections closed to make room", admission.closed);
  if (!admission.ticket) {
    socket.close(ignored);  // without an answer: anything more would cost what is short
    if (admission.overShare) {
      overShare_.write(
          fmt::format("http: new connections closed at once, their client holding {} already",
                      budget_.share()));
    } else if (admission.holdsMost) {
      mostHeld_.write("http: new connections closed at once, their client holding the most");
    } else {
      noRoom_.write("http: new connections closed at once, no other one to close");
    }
    acceptNext();
    return;
  }
  // The connection starts on its own loop; the accepting thread goes straight back to accepting.
  auto executor = socket.get_executor();
  asio::post(executor, [socket = std::move(socket), remote = std::move(remote), loop, this,
                        ticket = std::move(admission.ticket)]() mutable {
    if (tls_ != nullptr) {
      answerPlainHttpOr(std::move(socket), std::move(ticket),
                        [this, loop, remote = std::move(remote)](net::Socket tlsSocket,
                                                                 net::ConnectionTicket next) {
                          startTls(std::move(tlsSocket), dispatcher_, limits_, tls_->forLoop(loop),
                                   remote, std::move(next));
                        });
    } else {
      std::make_shared<wire::Http1Connection<net::Socket>>(std::move(socket), dispatcher_, limits_,
                                                           std::move(remote), std::move(ticket))
          ->start();
    }
  });
  acceptNext();
}

// Out of descriptors, room is made at once: a waiting connection is closed, and the spare
// descriptor is given up so that the next accept need not wait for that close. Other passing
// errors are retried after a pause that grows to a second.
void Listener::onPassingError(const boost::system::error_code& code) {
  acceptErrors_.write("http: Accept error: " + describeSocketError(code));
  if (!isOutOfDescriptors(code)) {
    retryDelay_ = std::min(std::max(retryDelay_ * 2, std::chrono::milliseconds(5)),
                           std::chrono::milliseconds(1000));
    retryAfter(retryDelay_);
    return;
  }
  if (budget_.roomComing() == 0) {
    makeRoom();
  }
  if (spare_.is_open()) {
    boost::system::error_code ignored;
    spare_.close(ignored);
    acceptNext();
    return;
  }
  // The spare is spent and the closes are on their way: the next try comes a millisecond later.
  // A close on another loop takes microseconds, so connections waiting to be accepted are taken
  // about one a millisecond (at 10 ms, a new client behind 100 of them waited a second); with
  // nothing picked to close, 100 ms, so that the loop does not spin.
  retryAfter(std::chrono::milliseconds(budget_.roomComing() > 0 ? 1 : 100));
}

bool Listener::makeRoom() {
  const std::size_t closed = budget_.makeRoom(1);
  madeRoom_.write("http: waiting connections closed to make room", closed);
  return closed > 0;
}

}  // namespace lupre::server
