#include "registry/machine_registry.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/would_block.hpp"

namespace {

// A walk over more machines than this takes a millisecond or more (a page of them, say), which
// an I/O thread must not spend while its other connections wait.
constexpr std::size_t largeTable = 2048;

}  // namespace

void MachineRegistry::read(const std::function<void(const MachineTable&)>& reader) const {
  std::shared_lock hold(registryLock_);
  if (machines_.size() > largeTable && !mayBlock()) {
    // The reader starts over on a worker, where it may take its time.
    throw WouldBlock(WouldBlock::Kind::read);
  }
  reader(machines_);
}

std::optional<std::string> MachineRegistry::lookup(std::string_view name) const {
  std::shared_lock hold(registryLock_);
  const Machine* found = machines_.find(name);
  if (found == nullptr) {
    return std::nullopt;
  }
  return found->macText();
}

void MachineRegistry::set(std::string name, std::string macText) {
  // The escaped forms are made before the lock is taken.
  Machine machine(std::move(name), std::move(macText));
  std::unique_lock hold(registryLock_);
  machines_.insert_or_assign(std::move(machine));
}

void MachineRegistry::remove(std::string_view name) {
  std::unique_lock hold(registryLock_);
  machines_.erase(name);
}

void MachineRegistry::replaceAll(MachineTable table) {
  std::unique_lock hold(registryLock_);
  // The old table leaves in `table`, freed only after the lock is released.
  machines_.swap(table);
}

MachineRegistry& machineRegistry() {
  static MachineRegistry registry;
  return registry;
}
