#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_priority.hpp"

namespace lupre::server {

// Threads of the pool for handlers that wait: more than the CPUs, since they mostly wait.
unsigned waitingPoolSize();

// One event loop per thread, each run by exactly one thread, so that a connection lives on one
// thread from start to end and needs no locks of its own.
class IoThreads {
 public:
  explicit IoThreads(unsigned count);
  ~IoThreads();

  // The number of the loop for the next connection: the loops take them in turn.
  std::size_t next();
  boost::asio::io_context& loop(std::size_t number) { return *loops_[number]; }
  std::size_t size() const { return loops_.size(); }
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
// scheduling priority, so that CPU-heavy work yields to everything else. The threads start
// when the first job is handed over: a server that nobody logs in to needs no bcrypt threads,
// and each idle thread costs its stack and, once it allocates, an arena.
class WorkerPool {
 public:
  WorkerPool(unsigned count, int niceness);
  ~WorkerPool();

  // Where jobs are posted; the first call starts the threads.
  boost::asio::io_context& context();
  // Ends the threads; none start after this.
  void stop();

 private:
  unsigned count_;
  int niceness_;
  std::once_flag started_;
  boost::asio::io_context loop_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace lupre::server
