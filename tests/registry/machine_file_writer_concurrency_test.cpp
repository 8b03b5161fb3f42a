// Group commit of the machine file: changes that wait while a write is held up share the next
// write, one write runs at a time, a failed write is logged once for all its changes and
// undoes them, and the stop waits for the write in flight.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// A disk whose writes the test holds up until it releases them, and which answers its writes
// with `results` in turn, the last one for all that follow.
class HeldDisk {
 public:
  explicit HeldDisk(std::vector<base::Status> results) : results_(std::move(results)) {}

  base::Status write(std::string_view content) {
    std::unique_lock hold(mutex_);
    contents_.emplace_back(content);
    mostAtOnce_ = std::max(mostAtOnce_, ++inFlight_);
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
    --inFlight_;
    return results_[std::min(contents_.size(), results_.size()) - 1];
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
  std::vector<base::Status> results_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> contents_;
  int inFlight_ = 0;
  int mostAtOnce_ = 0;
  bool released_ = false;
};

std::uint64_t changeCount(const registry::MachineRegistry& registry) {
  return registry.read([](const registry::MachineTable&) {});
}

registry::MachineTable tableOf(const registry::MachineRegistry& registry) {
  registry::MachineTable copy;
  registry.read([&](const registry::MachineTable& table) { copy = table; });
  return copy;
}

// One change's write is held up while 22 more wait: 20 adds, the removal of a stored machine
// and the removal of the held change's own machine. They share the next write. A write that
// fails undoes all it held and answers each of its changes with its error; those it did not
// hold stay and are answered by the next write. What is in memory at the end is what the
// disk took: nothing refused stays, nothing undone comes back, nothing answered is lost.
TEST(MachineFileWriterConcurrency, ChangesThatWaitShareTheNextWriteAndFailTogether) {
  const base::Status diskFull = base::Error("write ./machines.json.tmp: no space left on device");
  constexpr int adds = 20;
  registry::MachineTable added;
  for (int add = 0; add < adds; ++add) {
    added.insert_or_assign("pc" + std::to_string(add), "2");
  }
  const struct {
    const char* name;
    std::vector<base::Status> results;
    bool firstSaved;
    bool othersSaved;
    registry::MachineTable after;
  } cases[] = {
      {"healthy disk", {base::Status{}}, true, true, added},
      {"full disk", {diskFull}, false, false, {{"old", "0"}}},
      {"a disk that takes writes again", {diskFull, base::Status{}}, false, true, added},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    registry::MachineRegistry registry;
    registry.replaceAll({{"old", "0"}});
    HeldDisk disk(c.results);
    registry::MachineFileWriter writer(
        registry, [&disk](std::string_view content) { return disk.write(content); });
    const OutputCapture log(STDERR_FILENO);

    std::mutex mutex;
    std::vector<std::string> outcomes;
    const auto change = [&](const std::string& what, const std::function<base::Status()>& make) {
      const base::Status saved = make();
      const std::lock_guard hold(mutex);
      outcomes.push_back(what + (saved.ok() ? ": saved" : ": " + saved.error().text()));
    };
    std::vector<std::thread> changes;
    changes.emplace_back([&] { change("first", [&] { return writer.set("first", "1"); }); });
    disk.waitForWrites(1);
    for (int add = 0; add < adds; ++add) {
      changes.emplace_back([&, add] {
        change("other", [&] { return writer.set("pc" + std::to_string(add), "2"); });
      });
    }
    changes.emplace_back([&] { change("other", [&] { return writer.remove("old"); }); });
    changes.emplace_back([&] { change("other", [&] { return writer.remove("first"); }); });
    // Every change is in the table before the first write ends, so the second write holds
    // them all and no third one is needed.
    while (changeCount(registry) < adds + 3) {
      std::this_thread::yield();
    }
    disk.release();
    for (std::thread& thread : changes) {
      thread.join();
    }

    const auto outcome = [&](const char* what, bool saved) {
      return std::string(what) + (saved ? ": saved" : ": " + diskFull.error().text());
    };
    std::vector<std::string> expected{outcome("first", c.firstSaved)};
    expected.insert(expected.end(), adds + 2, outcome("other", c.othersSaved));
    std::ranges::sort(outcomes);
    std::ranges::sort(expected);
    EXPECT_EQ(outcomes, expected);
    const std::vector<std::string> contents = disk.contents();
    ASSERT_EQ(contents.size(), 2U);
    EXPECT_EQ(contents[0], "{\"first\":\"1\",\"old\":\"0\"}\n");
    std::string second;
    registry::appendMachineFileJson(second, added);
    EXPECT_EQ(contents[1], second) << "the second write holds the others and not the first";
    EXPECT_EQ(disk.mostAtOnce(), 1);
    EXPECT_EQ(linesHolding(log.text(), "error saving machines: " + diskFull.error().text()),
              static_cast<std::size_t>(2 - c.firstSaved - c.othersSaved))
        << log.text();
    EXPECT_EQ(tableOf(registry), c.after);
  }
}

TEST(MachineFileWriterConcurrency, TheStopWaitsForTheWriteInFlight) {
  registry::MachineRegistry registry;
  HeldDisk disk({base::Status{}});
  registry::MachineFileWriter writer(
      registry, [&disk](std::string_view content) { return disk.write(content); });
  std::thread change([&] { EXPECT_TRUE(writer.set("PC", "1").ok()); });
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
