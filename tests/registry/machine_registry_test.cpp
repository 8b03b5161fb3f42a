#include "registry/machine_registry.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace lupre;

namespace {

registry::MachineTable contentOf(const registry::MachineRegistry& registry) {
  registry::MachineTable copy;
  registry.read([&](const registry::MachineTable& table) { copy = table; });
  return copy;
}

TEST(MachineRegistry, SetInsertsOrReplacesAndRemoveIgnoresUnknownNames) {
  registry::MachineRegistry registry;
  registry.set("PC", "00:11:22:33:44:55");
  registry.set("pc", "00-11-22-33-44-66");
  registry.set("PC", "AA:BB:CC:DD:EE:FF");
  registry.remove("nobody");
  EXPECT_EQ(contentOf(registry),
            (registry::MachineTable{{"PC", "AA:BB:CC:DD:EE:FF"}, {"pc", "00-11-22-33-44-66"}}));

  registry.remove("PC");
  EXPECT_EQ(contentOf(registry), (registry::MachineTable{{"pc", "00-11-22-33-44-66"}}));
}

// The count tells a writer of the machine file whether its text holds a change: a read gives
// as many as the changes that it saw. Neither a removal of a name that is not there nor the
// table loaded from the file is a change to write.
TEST(MachineRegistry, CountsTheChangesThatAReadSees) {
  registry::MachineRegistry registry;
  EXPECT_EQ(registry.read([](const registry::MachineTable&) {}), 0U);
  EXPECT_EQ(registry.set("PC", "1"), 1U);
  EXPECT_EQ(registry.set("PC", "2"), 2U);
  EXPECT_EQ(registry.remove("nobody"), 2U);
  EXPECT_EQ(registry.read([](const registry::MachineTable&) {}), 2U);
  EXPECT_EQ(registry.remove("PC"), 3U);
  registry.replaceAll({{"other", "3"}});
  EXPECT_EQ(registry.read([](const registry::MachineTable&) {}), 3U)
      << "what was loaded needs no write";
}

// A failed write of the machine file undoes the changes it held, replaced MAC texts and
// removed machines included, and keeps those made after its text was composed, on top of what
// the file holds; a write that succeeded leaves its changes for good.
TEST(MachineRegistry, AFailedWriteUndoesWhatItHeldAndKeepsWhatCameLater) {
  registry::MachineRegistry registry;
  registry.replaceAll({{"kept", "0"}, {"replaced", "0"}, {"removed", "0"}});
  registry.keepUnwrittenChanges();
  registry.set("written", "1");
  registry.writtenUpTo(1);
  registry.set("replaced", "2");
  registry.remove("removed");
  const std::uint64_t held = registry.set("added", "2");
  // After the text was composed: a change of its own, and one of a name the write held.
  registry.set("later", "3");
  registry.set("replaced", "3");
  registry.undoUpTo(held);
  EXPECT_EQ(
      contentOf(registry),
      (registry::MachineTable{
          {"kept", "0"}, {"later", "3"}, {"removed", "0"}, {"replaced", "3"}, {"written", "1"}}));
  // The next write fails too: back to what the file holds.
  registry.undoUpTo(registry.read([](const registry::MachineTable&) {}));
  EXPECT_EQ(contentOf(registry),
            (registry::MachineTable{
                {"kept", "0"}, {"removed", "0"}, {"replaced", "0"}, {"written", "1"}}));
}

TEST(MachineRegistry, LookupComparesNamesByteForByte) {
  registry::MachineRegistry registry;
  registry.set("PC", "1");
  registry.set("", "2");
  EXPECT_EQ(registry.lookup("PC"), "1");
  EXPECT_EQ(registry.lookup(""), "2");
  EXPECT_EQ(registry.lookup("pc"), std::nullopt);
  EXPECT_EQ(registry.lookup("PC "), std::nullopt);
}

TEST(MachineRegistry, ReplaceAllPutsTheWholeTableInPlace) {
  registry::MachineRegistry registry;
  registry.set("old", "1");
  registry.replaceAll({{"a", "1"}, {"b", "2"}});
  EXPECT_EQ(contentOf(registry), (registry::MachineTable{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(registry.lookup("old"), std::nullopt);
}

// A thread that must not wait (an I/O thread) asks with a try: it is turned away from a walk
// over a large table, though not from one lookup in it; a thread that may wait walks it.
TEST(MachineRegistry, ATryIsTurnedAwayFromLargeWalks) {
  registry::MachineTable large;
  for (int i = 0; i < 2049; ++i) {
    large.insert_or_assign("pc" + std::to_string(i), "00:11:22:33:44:55");
  }
  registry::MachineRegistry small;
  small.set("pc", "00:11:22:33:44:55");
  registry::MachineRegistry big;
  big.replaceAll(large);

  auto triedWalk = [](const registry::MachineRegistry& registry) {
    bool walked = false;
    const bool tried = registry.tryRead([&](const registry::MachineTable&) { walked = true; });
    EXPECT_EQ(tried, walked);
    return walked;
  };
  EXPECT_TRUE(triedWalk(small));
  EXPECT_FALSE(triedWalk(big));
  EXPECT_EQ(big.tryLookup("pc7"), std::optional<std::string>("00:11:22:33:44:55"));
  EXPECT_EQ(big.tryLookup("nobody"), std::make_optional(std::optional<std::string>()));
  bool walked = false;
  big.read([&](const registry::MachineTable&) { walked = true; });
  EXPECT_TRUE(walked);
}

}  // namespace
