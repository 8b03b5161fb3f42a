/*
 * Runs event loops on threads in two shapes: several loops with one thread each, and one loop
 * shared by several threads. Work guards keep idle loops running, so it is stop(), also called by
 * the destructors, that ends the threads.
 */
#include "server/thread_pools.hpp"

#include <algorithm>

namespace lupre::server {

unsigned waitingPoolSize() {
  return std::max(8u, 2 * base::usableCpuCount());
}

IoThreads::IoThreads(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    loops_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(loops_.back()->get_executor());
  }
}

IoThreads::~IoThreads() {
  stop();
}

std::size_t IoThreads::next() {
  const std::size_t number = next_;
  // With three loops the numbers run 0, 1, 2, 0.
  next_ = (next_ + 1) % loops_.size();
  return number;
}

void IoThreads::start() {
  for (auto& loop : loops_) {
    threads_.emplace_back([&context = *loop] { context.run(); });
  }
}

void IoThreads::stop() {
  for (auto& loop : loops_) {
    loop->stop();
  }
  for (auto& thread : threads_) {
    thread.join();
  }
  // A second stop(), as from the destructor, then finds nothing to join.
  threads_.clear();
}

WorkerPool::WorkerPool(unsigned count, int niceness)
    : count_(count), niceness_(niceness), guard_(loop_.get_executor()) {}

WorkerPool::~WorkerPool() {
  stop();
}

boost::asio::io_context& WorkerPool::context() {
  std::call_once(started_, [this] {
    for (unsigned i = 0; i < count_; ++i) {
      threads_.emplace_back([this] {
        if (niceness_ > 0) {
          base::lowerThisThreadPriority(niceness_);
        }
        loop_.run();
      });
    }
  });
  return loop_;
}

void WorkerPool::stop() {
  // Using up the flag keeps a later context() from starting threads, and waits out a start in
  // progress.
  std::call_once(started_, [] {});
  loop_.stop();
  for (auto& thread : threads_) {
    thread.join();
  }
  threads_.clear();
}

}  // namespace lupre::server
