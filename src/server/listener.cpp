#include "server/listener.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "net/remote_address.hpp"
#include "net/tls_context.hpp"
#include "net/tls_socket.hpp"
#include "wire/http1_connection.hpp"
#include "wire/http2_connection.hpp"
#include "wire/memory_return.hpp"

namespace http {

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

// Errors an accept loop outlives: the process or the system is short of something for now.
bool isPassing(const boost::system::error_code& code) {
  switch (code.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
      return code.category() == boost::system::system_category();
    default:
      return false;
  }
}

void startTls(Socket socket, const Dispatcher& dispatcher, const Limits& limits, SSL_CTX* tls,
              std::string remote) {
  if (tls == nullptr) {
    return;  // no context for this loop, which the log says: the socket closes
  }
  auto stream = std::make_shared<TlsSocket>(std::move(socket), tls);
  stream->async_handshake([stream, &dispatcher, &limits,
                           remote = std::move(remote)](const boost::system::error_code& code) {
    if (code) {
      logLine("http: TLS handshake error from " + remote + ": " + describeTlsError(code));
      boost::system::error_code ignored;
      stream->lowest_layer().close(ignored);
      noteMemoryFreed(TlsSocket::handshakeMemory, limits, stream->get_executor());
      return;
    }
    if (negotiatedProtocol(stream->native_handle()) == "h2") {
      std::make_shared<Http2Connection>(std::move(*stream), dispatcher, limits, remote)->start();
    } else {
      std::make_shared<Http1Connection<TlsSocket>>(std::move(*stream), dispatcher, limits, remote,
                                                   true)
          ->start();
    }
  });
}

}  // namespace

Status bindListener(tcp::acceptor& acceptor, const std::string& port) {
  const std::string address = ":" + port;
  const std::optional<unsigned short> number = resolvePort(port);
  if (!number) {
    return Error(fmt::format("listen tcp {}: unknown port", address));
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
    return Error(fmt::format("listen tcp {}: socket: {}", address, describeErrno(code.value())));
  }
  acceptor.set_option(tcp::acceptor::reuse_address(true), code);
  if (!code) {
    acceptor.bind(endpoint, code);
  }
  if (code) {
    return Error(fmt::format("listen tcp {}: bind: {}", address, describeErrno(code.value())));
  }
  acceptor.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    return Error(fmt::format("listen tcp {}: listen: {}", address, describeErrno(code.value())));
  }
  return {};
}

Listener::Listener(tcp::acceptor& acceptor, IoThreads& threads, const Dispatcher& dispatcher,
                   const Limits& limits, TlsContexts* tls, std::function<void(Error)> failed)
    : acceptor_(acceptor),
      threads_(threads),
      dispatcher_(dispatcher),
      limits_(limits),
      tls_(tls),
      failed_(std::move(failed)),
      retry_(acceptor.get_executor()) {}

void Listener::start() {
  asio::post(acceptor_.get_executor(), [this] { acceptNext(); });
}

void Listener::acceptNext() {
  const std::size_t loop = threads_.next();
  acceptor_.async_accept(threads_.loop(loop),
                         [this, loop](const boost::system::error_code& code, Socket socket) {
                           onAccepted(code, std::move(socket), loop);
                         });
}

void Listener::onAccepted(const boost::system::error_code& code, Socket socket, std::size_t loop) {
  if (code == asio::error::operation_aborted) {
    return;
  }
  if (code) {
    if (!isPassing(code)) {
      failed_(Error("accept tcp: " + describeErrno(code.value())));
      return;
    }
    retryDelay_ = std::min(std::max(retryDelay_ * 2, std::chrono::milliseconds(5)),
                           std::chrono::milliseconds(1000));
    logLine(fmt::format("http: Accept error: {}; retrying in {}ms", describeErrno(code.value()),
                        retryDelay_.count()));
    retry_.expires_after(retryDelay_);
    retry_.async_wait([this](const boost::system::error_code& waited) {
      if (!waited) {
        acceptNext();
      }
    });
    return;
  }
  retryDelay_ = std::chrono::milliseconds(0);
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  std::string remote = formatRemoteAddress(peer);
  // The connection starts on its own loop; the accepting thread goes straight back to accepting.
  auto executor = socket.get_executor();
  asio::post(
      executor, [socket = std::move(socket), remote = std::move(remote), loop, this]() mutable {
        if (tls_ != nullptr) {
          startTls(std::move(socket), dispatcher_, limits_, tls_->forLoop(loop), std::move(remote));
        } else {
          std::make_shared<Http1Connection<Socket>>(std::move(socket), dispatcher_, limits_,
                                                    std::move(remote), false)
              ->start();
        }
      });
  acceptNext();
}

}  // namespace http
