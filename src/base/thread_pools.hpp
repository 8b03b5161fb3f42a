#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "base/thread_priority.hpp"

namespace http {

using ::usableCpuCount;

// Threads of the pool for handlers that wait: more than the CPUs, since they mostly wait.
unsigned waitingPoolSize();

// One event loop per thread, each run by exactly one thread, so that a connection lives on one
// thread from start to end and needs no locks of its own.
class IoThreads {
 public:
  explicit IoThreads(unsigned count);
  ~IoThreads();

  // The loops, handed out in turn to new connections.
  boost::asio::io_context& next();
  boost::asio::io_context& first() { return *loops_.front(); }
  void start();
  void stop();

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;
};

// Threads that run handlers away from the I/O threads. `niceness` above 0 lowers their
// scheduling priority, so that CPU-heavy work yields to everything else.
class WorkerPool {
 public:
  WorkerPool(unsigned count, int niceness);
  ~WorkerPool();

  boost::asio::io_context& context() { return loop_; }
  void start();
  void stop();

 private:
  unsigned count_;
  int niceness_;
  boost::asio::io_context loop_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace http
