// One kind of log line counted by the I/O threads at once: no event is lost or counted twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "base/limited_log.hpp"

using namespace lupre;

namespace {

TEST(LimitedLogAcrossThreads, EveryEventIsInExactlyOneLine) {
  base::LimitedLog log(std::chrono::milliseconds(1));
  constexpr int threads = 4;
  constexpr int events = 20'000;
  std::atomic<std::size_t> counted{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&] {
      for (int i = 0; i < events; ++i) {
        if (const std::optional<std::size_t> since = log.add()) {
          counted += *since;
        }
      }
    });
  }
  for (std::thread& thread : running) {
    thread.join();
  }
  // The ones since the last line come with the next one.
  std::size_t last = 0;
  std::size_t more = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    ++more;
    if (const std::optional<std::size_t> since = log.add()) {
      last = *since;
      break;
    }
  }
  EXPECT_EQ(counted + last, std::size_t{threads} * events + more);
}

}  // namespace
