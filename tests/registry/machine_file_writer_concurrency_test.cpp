// Group commit of the machine file: changes that wait while a write is held up share the next
// write, one write runs at a time, a failed write is logged once for all its changes, and the
// stop waits for the write in flight.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "registry/machine_file.hpp"
#include "registry/machine_file_writer.hpp"
#include "support/process.hpp"
#include "wake/output_capture.hpp"

using namespace lupre;

namespace {

using testing_support::linesHolding;

// A disk whose writes the test holds up until it releases them, and which answers every write
// with `result`.
class HeldDisk {
 public:
  explicit HeldDisk(base::Status result) : result_(std::move(result)) {}

  base::Status write(std::string_view content) {
    std::unique_lock hold(mutex_);
    contents_.emplace_back(content);
    mostAtOnce_ = std::max(mostAtOnce_, ++inFlight_);
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
    --inFlight_;
    return result_;
  }

  void waitForWrites(std::size_t count) {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [&] { return contents_.size() >= count; });
  }

  void release() {
    const std::lock_guard hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::vector<std::string> contents() {
    const std::lock_guard hold(mutex_);
    return contents_;
  }

  int mostAtOnce() {
    const std::lock_guard hold(mutex_);
    return mostAtOnce_;
  }

 private:
  base::Status result_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> contents_;
  int inFlight_ = 0;
  int mostAtOnce_ = 0;
  bool released_ = false;
};

std::size_t machineCount(const registry::MachineRegistry& registry) {
  std::size_t count = 0;
  registry.read([&](const registry::MachineTable& table) { count = table.size(); });
  return count;
}

TEST(MachineFileWriterConcurrency, ChangesThatWaitShareTheNextWrite) {
  const base::Status diskFull = base::Error("write ./machines.json.tmp: no space left on device");
  const struct {
    const char* name;
    base::Status result;
    std::size_t errorLines;
  } cases[] = {
      {"healthy disk", base::Status{}, 0},
      {"full disk", diskFull, 2},
  };
  for (const auto& [name, result, errorLines] : cases) {
    SCOPED_TRACE(name);
    registry::MachineRegistry registry;
    HeldDisk disk(result);
    registry::MachineFileWriter writer(
        registry, [&disk](std::string_view content) { return disk.write(content); });
    const OutputCapture log(STDERR_FILENO);

    std::vector<std::thread> changes;
    changes.emplace_back([&] { writer.waitUntilWritten(registry.set("first", "1")); });
    disk.waitForWrites(1);
    constexpr int waiting = 20;
    for (int change = 0; change < waiting; ++change) {
      changes.emplace_back([&registry, &writer, change] {
        writer.waitUntilWritten(registry.set("pc" + std::to_string(change), "2"));
      });
    }
    // Every change is in the table before the first write ends, so the second write holds
    // them all and no third one is needed.
    while (machineCount(registry) < waiting + 1) {
      std::this_thread::yield();
    }
    disk.release();
    for (std::thread& change : changes) {
      change.join();
    }

    const std::vector<std::string> contents = disk.contents();
    ASSERT_EQ(contents.size(), 2U);
    EXPECT_EQ(contents[0], "{\"first\":\"1\"}\n");
    EXPECT_EQ(contents[1], registry::composeMachineFile(registry).content);
    EXPECT_EQ(disk.mostAtOnce(), 1);
    EXPECT_EQ(linesHolding(log.text(), "error saving machines: " + diskFull.error().text()),
              errorLines)
        << log.text();
    EXPECT_EQ(machineCount(registry), waiting + 1U)
        << "a change that the disk refused stays in memory";
  }
}

TEST(MachineFileWriterConcurrency, TheStopWaitsForTheWriteInFlight) {
  registry::MachineRegistry registry;
  HeldDisk disk{base::Status{}};
  registry::MachineFileWriter writer(
      registry, [&disk](std::string_view content) { return disk.write(content); });
  std::thread change([&] { writer.waitUntilWritten(registry.set("PC", "1")); });
  disk.waitForWrites(1);
  std::mutex mutex;
  bool closed = false;
  std::thread stop([&] {
    writer.close();
    const std::lock_guard hold(mutex);
    closed = true;
  });
  // Time for a stop that does not wait to end: what is tested is that nothing happens, which
  // no condition can show sooner.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    const std::lock_guard hold(mutex);
    EXPECT_FALSE(closed) << "the stop's own save would race the write in flight";
  }
  disk.release();
  stop.join();
  change.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(disk.contents().size(), 1U);
}

}  // namespace
