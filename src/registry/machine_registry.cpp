#include "registry/machine_registry.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace lupre::registry {

namespace {

// A walk over more machines than this takes a millisecond or more (a page of them, say), which
// an I/O thread must not spend while its other connections wait.
constexpr std::size_t largeTable = 2048;

}  // namespace

std::uint64_t MachineRegistry::read(const Reader& reader) const {
  std::shared_lock hold(registryLock_);
  reader(machines_);
  return changes_;
}

bool MachineRegistry::tryRead(const Reader& reader) const {
  std::shared_lock hold(registryLock_, std::try_to_lock);
  if (!hold.owns_lock() || machines_.size() > largeTable) {
    return false;
  }
  reader(machines_);
  return true;
}

std::vector<std::pair<std::string, std::string>> MachineRegistry::namesAndMacTexts() const {
  std::vector<std::pair<std::string, std::string>> copy;
  read([&](const MachineTable& machines) {
    copy.reserve(machines.size());
    for (const auto& [name, macText] : machines) {
      copy.emplace_back(name, macText);
    }
  });
  return copy;
}

std::optional<std::string> MachineRegistry::lookup(std::string_view name) const {
  std::shared_lock hold(registryLock_);
  return macTextOf(name);
}

std::optional<std::optional<std::string>> MachineRegistry::tryLookup(std::string_view name) const {
  std::shared_lock hold(registryLock_, std::try_to_lock);
  if (!hold.owns_lock()) {
    return std::nullopt;
  }
  return macTextOf(name);
}

std::optional<std::string> MachineRegistry::macTextOf(std::string_view name) const {
  const Machine* found = machines_.find(name);
  if (found == nullptr) {
    return std::nullopt;
  }
  return found->macText();
}

std::uint64_t MachineRegistry::set(std::string name, std::string macText) {
  // The escaped forms, and the copy kept for a redo, are made before the lock is taken.
  Machine machine(std::move(name), std::move(macText));
  const bool keep = keepsUnwritten_.load();
  std::optional<Machine> after;
  if (keep) {
    after = machine;
  }
  std::unique_lock hold(registryLock_);
  std::optional<Machine> before = machines_.insert_or_assign(std::move(machine));
  ++changes_;
  if (keep) {
    unwritten_.push_back({changes_, after->name(), std::move(before), std::move(after)});
  }
  return changes_;
}

std::uint64_t MachineRegistry::remove(std::string_view name) {
  std::unique_lock hold(registryLock_);
  std::optional<Machine> before = machines_.take(name);
  // A name that is not there changes nothing, and so needs no write.
  if (!before) {
    return changes_;
  }
  ++changes_;
  if (keepsUnwritten_.load()) {
    unwritten_.push_back({changes_, before->name(), std::move(before), std::nullopt});
  }
  return changes_;
}

void MachineRegistry::keepUnwrittenChanges() {
  keepsUnwritten_.store(true);
}

void MachineRegistry::writtenUpTo(std::uint64_t change) {
  std::deque<UnwrittenChange> written;
  std::unique_lock hold(registryLock_);
  while (!unwritten_.empty() && unwritten_.front().number <= change) {
    // Freed after the lock is released.
    written.push_back(std::move(unwritten_.front()));
    unwritten_.pop_front();
  }
}

void MachineRegistry::undoUpTo(std::uint64_t change) {
  std::unique_lock hold(registryLock_);
  // Back to what the file holds: every change not yet written undone, the latest first.
  for (auto undone = unwritten_.rbegin(); undone != unwritten_.rend(); ++undone) {
    put(undone->name, std::move(undone->before));
  }
  while (!unwritten_.empty() && unwritten_.front().number <= change) {
    unwritten_.pop_front();
  }
  // Then the changes that the failed write did not hold, made again in their order; their
  // requests wait for the next write.
  for (UnwrittenChange& redone : unwritten_) {
    redone.before = put(redone.name, redone.after);
  }
}

std::optional<Machine> MachineRegistry::put(std::string_view name, std::optional<Machine> machine) {
  if (machine) {
    return machines_.insert_or_assign(std::move(*machine));
  }
  return machines_.take(name);
}

void MachineRegistry::replaceAll(MachineTable table) {
  std::unique_lock hold(registryLock_);
  // The old table leaves in `table`, freed only after the lock is released.
  machines_.swap(table);
}

}  // namespace lupre::registry
