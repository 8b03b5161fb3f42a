#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "base/writer_preferring_lock.hpp"

using namespace lupre;

namespace {

using Clock = std::chrono::steady_clock;
// Only a broken lock ever waits this long; a working one passes in microseconds.
constexpr auto generousTimeout = std::chrono::seconds(20);

// True once a reader arriving now is turned away; the writer thread needs a moment to start
// waiting, which is all the loop waits for.
bool waitUntilNewReadersAreHeldOff(base::WriterPreferringLock& lock) {
  const auto deadline = Clock::now() + generousTimeout;
  while (Clock::now() < deadline) {
    if (!lock.try_lock_shared()) {
      return true;
    }
    lock.unlock_shared();
    std::this_thread::yield();
  }
  return false;
}

TEST(WriterPreferringLock, ReadersShareAndWritersExclude) {
  base::WriterPreferringLock lock;
  {
    std::shared_lock first(lock);
    std::thread([&] {
      EXPECT_TRUE(lock.try_lock_shared());
      lock.unlock_shared();
      EXPECT_FALSE(lock.try_lock());
    }).join();
  }
  {
    std::unique_lock writer(lock);
    std::thread([&] {
      EXPECT_FALSE(lock.try_lock_shared());
      EXPECT_FALSE(lock.try_lock());
    }).join();
  }
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(WriterPreferringLock, AWaitingWriterGoesBeforeReadersThatCameLater) {
  base::WriterPreferringLock lock;
  std::mutex orderMutex;
  std::string order;
  auto record = [&](char who) {
    std::lock_guard hold(orderMutex);
    order += who;
  };

  lock.lock_shared();  // the first reader, e.g. a slow client of the list
  std::thread writer([&] {
    std::unique_lock hold(lock);
    record('W');
  });
  const bool heldOff = waitUntilNewReadersAreHeldOff(lock);
  std::thread laterReader([&] {
    std::shared_lock hold(lock);
    record('R');
  });
  lock.unlock_shared();
  writer.join();
  laterReader.join();
  EXPECT_TRUE(heldOff) << "new readers still got in while a writer waited";
  EXPECT_EQ(order, "WR");
}

}  // namespace
