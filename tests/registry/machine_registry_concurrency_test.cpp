/*
 * Two writer threads set and remove machines while one reader looks up single names and two others
 * walk the whole table. A MAC text can be worked out from its name, so a reader can judge a row
 * without knowing which writer came last. Mismatches go into one atomic counter, which is judged
 * once the threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "registry/machine_registry.hpp"

namespace {

// Writers keep every name's MAC text derived from the name, so a reader that sees anything
// else has seen a table in the middle of a change.
std::string macTextOf(const std::string& name) {
  return "mac-of-" + name;
}

TEST(MachineRegistryConcurrency, ReadersNeverSeeAHalfMadeChange) {
  lupre::registry::MachineRegistry registry;
  constexpr int names = 64;
  constexpr int rounds = 2000;
  std::atomic<int> inconsistencies{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 2; ++writer) {
    threads.emplace_back([&, writer] {
      for (int round = 0; round < rounds; ++round) {
        // 7 shares no factor with 64, so 64 rounds take a writer through all the names. Round 1
        // gives pc7 to one writer and pc8 to the other.
        const std::string name = "pc" + std::to_string((round * 7 + writer) % names);
        if (round % 3 == 0) {
          registry.remove(name);
        } else {
          registry.set(name, macTextOf(name));
        }
      }
    });
  }
  for (int reader = 0; reader < 3; ++reader) {
    threads.emplace_back([&, reader] {
      for (int round = 0; round < rounds; ++round) {
        if (reader == 0) {
          const std::string name = "pc" + std::to_string(round % names);
          const auto found = registry.lookup(name);
          if (found && *found != macTextOf(name)) {
            ++inconsistencies;
          }
          continue;
        }
        registry.read([&](const lupre::registry::MachineTable& table) {
          std::string previous;
          for (const auto& [name, macText] : table) {
            // Names here begin with pc, so an empty previous marks the first row. Later names must
            // rise strictly, which also catches a duplicate.
            if (macText != macTextOf(name) || (!previous.empty() && !(previous < name))) {
              ++inconsistencies;
            }
            previous = name;
          }
        });
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(inconsistencies.load(), 0);
}

}  // namespace
