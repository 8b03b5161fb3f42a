#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "base/limited_log.hpp"
#include "base/result.hpp"
#include "http/trusted_proxies.hpp"
#include "net/connection_budget.hpp"
#include "net/socket.hpp"
#include "net/tls_context.hpp"
#include "protocol/limits.hpp"
#include "server/thread_pools.hpp"
#include "wire/dispatcher.hpp"

namespace lupre::server {

// Binds ":" + port on every local address: one dual-stack IPv6 socket, or IPv4 alone where the
// host has no IPv6. `port` may also be a service name; anything else is an error.
base::Status bindListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& port);

// Accepts connections and hands each to a loop of the I/O threads, where it first shakes hands
// (with TLS) and then speaks HTTP/2 or HTTP/1.x. Each connection takes a place in the budget
// first; one that gets none is closed at once. A failure that ends accepting for good is
// reported through `failed`; passing ones (out of descriptors, say) are logged at most once a
// minute and retried, out of descriptors after making room.
class Listener {
 public:
  Listener(boost::asio::ip::tcp::acceptor& acceptor, IoThreads& threads,
           const wire::Dispatcher& dispatcher, const protocol::Limits& limits,
           net::TlsContexts* tls, const http::TrustedProxies& proxies,
           net::ConnectionBudget& budget, std::function<void(base::Error)> failed);
  void start();

 private:
  void acceptNext();
  void onAccepted(const boost::system::error_code& code, net::Socket socket, std::size_t loop);
  void onPassingError(const boost::system::error_code& code);
  void retryAfter(std::chrono::milliseconds delay);
  // Opens the spare descriptor if it is not open; false when that fails.
  bool keepSpare();
  // Closes the connection that has waited longest for room; false when none waits.
  bool makeRoom();

  boost::asio::ip::tcp::acceptor& acceptor_;
  IoThreads& threads_;
  const wire::Dispatcher& dispatcher_;
  const protocol::Limits& limits_;
  net::TlsContexts* tls_;
  const http::TrustedProxies& proxies_;
  net::ConnectionBudget& budget_;
  std::function<void(base::Error)> failed_;
  boost::asio::steady_timer retry_;
  std::chrono::milliseconds retryDelay_{0};
  // Held open so that, out of descriptors, an accept can always take the waiting connection.
  boost::asio::ip::tcp::socket spare_;
  base::LimitedLog acceptErrors_;
  base::LimitedLog madeRoom_;
  base::LimitedLog overShare_;
  base::LimitedLog mostHeld_;
  base::LimitedLog noRoom_;
};

}  // namespace lupre::server
