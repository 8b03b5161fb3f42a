/*
 * Runs a server inside the test program, listening before the constructor returns and stopped by
 * the destructor, and lets handler threads meet at a gate whose state is guarded by one mutex.
 */
#include "support/running_server.hpp"

#include <chrono>
#include <stdexcept>

using namespace lupre;

namespace testing_support {

RunningServer::RunningServer(const http::Router& router, bool tls) : tls_(tls) {
  // Port "0" leaves the choice to the system, so url() asks for the bound port.
  server::ServerOptions options{"0", tls, "", ""};
  if (tls) {
    const CertificateFiles files = makeCertificate(directory_.path());
    options.certificateFile = files.certificate.string();
    options.privateKeyFile = files.privateKey.string();
  }
  server_ = std::make_unique<server::Server>(router, options);
  if (const base::Status listening = server_->listen(); !listening.ok()) {
    throw std::runtime_error("server: " + listening.error().text());
  }
  server_->start();
}

RunningServer::~RunningServer() {
  server_->stop();
}

std::string RunningServer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port()) + path;
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

bool Gate::waitOpen() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
}

// Arrivals are never taken back: with a count of 2 the first caller waits, the second releases
// both, and later ones pass at once.
bool Gate::arriveAndWaitForOthers(int count) {
  std::unique_lock lock(mutex_);
  ++arrived_;
  changed_.notify_all();
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count; });
}

}  // namespace testing_support
