#pragma once

#include <filesystem>
#include <memory>

#include "support/process.hpp"

namespace testing_support {

// Debian's nginx as the reverse proxy in front of the service, as the README's configuration
// sets it up: HTTPS (and HTTP/2) on 127.0.0.1 only, with a certificate of its own, passing
// each request on by plain HTTP to 127.0.0.1:upstreamPort with the forwarding fields. Its
// configuration and files live in `directory`. Started by the test and ended by its PID
// (SIGTERM, on which the master ends its workers first) when this ends.
class ReverseProxy {
 public:
  ReverseProxy(const std::filesystem::path& directory, unsigned short upstreamPort);
  ~ReverseProxy();
  ReverseProxy(const ReverseProxy&) = delete;
  ReverseProxy& operator=(const ReverseProxy&) = delete;

  // Whether nginx is there to be started at all.
  static bool installed();

  // Waits until it accepts connections; false when it ended first or the time ran out.
  bool waitUntilServing();
  unsigned short port() const { return port_; }
  // "https://127.0.0.1:PORT": the origin of the pages that the browser gets through it.
  std::string origin() const;
  std::string errors() const;

 private:
  unsigned short port_;
  std::filesystem::path directory_;
  std::unique_ptr<Process> process_;
};

}  // namespace testing_support
