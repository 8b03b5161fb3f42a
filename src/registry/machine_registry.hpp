#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/writer_preferring_lock.hpp"
#include "registry/machine_table.hpp"

namespace lupre::registry {

// The one table of known machines, with its reader/writer lock (registryLock). Readers build
// their whole answer while they hold the read side; the lock is never held across an
// asynchronous wait, and no other lock is taken while it is held.
class MachineRegistry {
 public:
  using Reader = std::function<void(const MachineTable&)>;

  // Runs `reader` on the table under the read lock, held until `reader` returns, and gives the
  // number of changes that the table it saw holds. Waits for the lock: not on an I/O thread.
  std::uint64_t read(const Reader& reader) const;
  // As read, for a thread that must not wait: false, and `reader` has not run, while a writer
  // holds or awaits the lock, or when the table is so large that the walk would hold up the
  // thread's other connections.
  bool tryRead(const Reader& reader) const;
  // Every machine's name and MAC text, in the table's order, copied under the read lock: one
  // consistent state that a caller may then spend its time on without holding anyone up. Waits
  // for the lock, as read does.
  std::vector<std::pair<std::string, std::string>> namesAndMacTexts() const;
  // The MAC text of one name; the read lock is held for the lookup only.
  std::optional<std::string> lookup(std::string_view name) const;
  // As lookup, for a thread that must not wait: nullopt, and no lookup made, while a writer
  // holds or awaits the lock.
  std::optional<std::optional<std::string>> tryLookup(std::string_view name) const;
  // Inserts, or replaces the MAC text of an existing name, under the write lock. The result
  // counts the changes up to this one: a read that gives as many or more has seen it.
  std::uint64_t set(std::string name, std::string macText);
  // Deletes a name under the write lock; a name that is not there is no error and no change.
  // The result counts the changes up to this one, or up to now when there was none.
  std::uint64_t remove(std::string_view name);
  // Puts a whole table in place under the write lock (loading at start-up). It counts as no
  // change: the table is what the machine file holds.
  void replaceAll(MachineTable table);

  // From now on each change is kept, with what it replaced, until a write of the machine file
  // that holds it has ended: well (writtenUpTo) or not (undoUpTo).
  void keepUnwrittenChanges();
  // The machine file now holds every change up to number `change`: they need no undoing.
  void writtenUpTo(std::uint64_t change);
  // A write of the machine file that held every change up to number `change` failed: those
  // changes are undone, so that the table is again what the file holds, plus the changes made
  // since that write's text was composed, which the next write is to hold.
  void undoUpTo(std::uint64_t change);

 private:
  // A change that no ended write has held: the machine of the name before and after it
  // (nullopt: no machine of that name).
  struct UnwrittenChange {
    std::uint64_t number;
    std::string name;
    std::optional<Machine> before;
    std::optional<Machine> after;
  };

  // Under the read lock.
  std::optional<std::string> macTextOf(std::string_view name) const;
  // Under the write lock: gives `name` this machine, or none, and gives what it had.
  std::optional<Machine> put(std::string_view name, std::optional<Machine> machine);

  mutable base::WriterPreferringLock registryLock_;
  MachineTable machines_;
  std::uint64_t changes_ = 0;
  std::atomic<bool> keepsUnwritten_{false};
  std::deque<UnwrittenChange> unwritten_;  // in the order of their numbers
};

}  // namespace lupre::registry
