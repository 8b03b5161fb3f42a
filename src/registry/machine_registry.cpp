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
  // The escaped forms are made before the lock is taken.
  Machine machine(std::move(name), std::move(macText));
  std::unique_lock hold(registryLock_);
  machines_.insert_or_assign(std::move(machine));
  return ++changes_;
}

std::uint64_t MachineRegistry::remove(std::string_view name) {
  std::unique_lock hold(registryLock_);
  // A name that is not there changes nothing, and so needs no write.
  return machines_.erase(name) ? ++changes_ : changes_;
}

void MachineRegistry::replaceAll(MachineTable table) {
  std::unique_lock hold(registryLock_);
  // The old table leaves in `table`, freed only after the lock is released.
  machines_.swap(table);
}

}  // namespace lupre::registry
