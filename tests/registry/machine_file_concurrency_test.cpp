/*
 * Runs one thread that sets and removes machines against fifty rounds of saving and reading back,
 * where each read must succeed and pair names with their own values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "registry/machine_file.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

// Deriving the value from the name lets a reader check an entry without knowing which moment the
// save caught.
std::string macTextOf(const std::string& name) {
  return "mac-of-" + name;
}

// Saves while request handlers keep changing the registry: each file is a whole table as it
// stood at one moment.
TEST(MachineFileConcurrency, SavesWhileTheRegistryChanges) {
  testing_support::TempDir dir;
  const std::string file = (dir / "machines.json").string();
  registry::MachineRegistry registry;
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int round = 0; !done.load() && round < 1'000'000; ++round) {
      const std::string name = "pc" + std::to_string(round % 50);
      // Names with an odd number come up only in odd rounds and are never removed, while pc0 is
      // removed in round 0 and set in round 50.
      if (round % 4 == 0) {
        registry.remove(name);
      } else {
        registry.set(name, macTextOf(name));
      }
    }
  });
  for (int save = 0; save < 50; ++save) {
    const base::Status saved = registry::saveMachines(registry, file);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    const auto read = registry::readMachineFile(file);
    ASSERT_TRUE(read.ok()) << read.error().text();
    for (const auto& [name, macText] : read.value()) {
      EXPECT_EQ(macText, macTextOf(name));
    }
  }
  done = true;
  changer.join();
}

}  // namespace
