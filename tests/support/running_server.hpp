#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "http/router.hpp"
#include "server/server.hpp"
#include "support/certificate.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// An in-process server on a free port, plain or with TLS, around a router the test fills.
class RunningServer {
 public:
  explicit RunningServer(const lupre::http::Router& router, bool tls = false);
  ~RunningServer();

  unsigned short port() const { return server_->boundPort(); }
  std::string url(const std::string& path) const;

 private:
  TempDir directory_;
  bool tls_;
  std::unique_ptr<lupre::server::Server> server_;
};

// A gate that handlers wait at until the test opens it (or a generous time-out passes).
class Gate {
 public:
  void open();
  // True when the gate was opened in time.
  bool waitOpen();
  // Counts arrivals; true once `count` callers are waiting at the same time.
  bool arriveAndWaitForOthers(int count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

}  // namespace testing_support
