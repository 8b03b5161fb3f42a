#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "net/tls_context.hpp"
#include "server/thread_pools.hpp"
#include "wire/dispatcher.hpp"
#include "wire/limits.hpp"

namespace http {

// Binds ":" + port on every local address: one dual-stack IPv6 socket, or IPv4 alone where the
// host has no IPv6. `port` may also be a service name; anything else is an error.
Status bindListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& port);

// Accepts connections and hands each to a loop of the I/O threads, where it first shakes hands
// (with TLS) and then speaks HTTP/2 or HTTP/1.x. A failure that ends accepting for good is
// reported through `failed`; passing ones (out of descriptors, say) are logged and retried.
class Listener {
 public:
  Listener(boost::asio::ip::tcp::acceptor& acceptor, IoThreads& threads,
           const Dispatcher& dispatcher, const Limits& limits, TlsContexts* tls,
           std::function<void(Error)> failed);
  void start();

 private:
  void acceptNext();
  void onAccepted(const boost::system::error_code& code, Socket socket, std::size_t loop);

  boost::asio::ip::tcp::acceptor& acceptor_;
  IoThreads& threads_;
  const Dispatcher& dispatcher_;
  const Limits& limits_;
  TlsContexts* tls_;
  std::function<void(Error)> failed_;
  boost::asio::steady_timer retry_;
  std::chrono::milliseconds retryDelay_{0};
};

}  // namespace http
