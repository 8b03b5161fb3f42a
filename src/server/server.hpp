#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/result.hpp"
#include "http/router.hpp"
#include "http/trusted_proxies.hpp"
#include "protocol/limits.hpp"

namespace lupre::server {

struct ServerOptions {
  std::string port;  // listened on as ":" + port, every local address
  bool tls = true;
  std::string certificateFile;  // PEM, may hold the whole chain
  std::string privateKeyFile;   // PEM
  // The reverse proxies whose forwarding fields name the client (wire/peer.hpp); none: every
  // peer is its own client.
  http::TrustedProxies trustedProxies{};
};

// The HTTP server: one listener on every local address (IPv6 and IPv4), HTTPS with HTTP/2 and
// HTTP/1.1 by ALPN or plain HTTP/1.x, I/O threads as many as the CPUs the process may use, and
// the pools that run the handlers which must not hold up I/O (see Pace).
class Server {
 public:
  Server(const http::Router& router, ServerOptions options, protocol::Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the port, then with TLS loads the certificate and key. The error says what failed.
  base::Status listen();
  // The port actually bound; differs from the option only for port "0".
  unsigned short boundPort() const;

  // Serves on the I/O threads until the listener fails; the calling thread waits, and gets why.
  base::Error serve();

  // Serves on background threads and returns at once; stop() or the destructor ends it.
  // For tests and benchmarks, which need a server they can end.
  void start();
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lupre::server
