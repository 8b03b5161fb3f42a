#include "wire/memory_return.hpp"

#include <atomic>
#include <memory>

#include "base/memory.hpp"

namespace lupre::wire {

namespace {

std::atomic<std::size_t> freedSinceReturn{0};
std::atomic<bool> returnPending{false};

// Lets the next report schedule a return again, also when the loop stops before the timer
// fires and drops its handler unrun.
struct PendingReturn {
  PendingReturn() = default;
  PendingReturn(const PendingReturn&) = delete;
  PendingReturn& operator=(const PendingReturn&) = delete;
  ~PendingReturn() { returnPending = false; }
};

}  // namespace

void noteMemoryFreed(std::size_t bytes, const protocol::Limits& limits,
                     const net::Socket::executor_type& executor) {
  if (freedSinceReturn.fetch_add(bytes, std::memory_order_relaxed) + bytes <
          limits.memoryReturnThreshold ||
      returnPending.exchange(true)) {
    return;
  }
  auto timer = std::make_shared<net::Timer>(executor, limits.memoryReturnDelay);
  timer->async_wait(
      [timer, pending = std::make_shared<PendingReturn>()](const boost::system::error_code& code) {
        freedSinceReturn = 0;
        if (!code) {
          base::releaseFreeMemory();
        }
      });
}

}  // namespace lupre::wire
