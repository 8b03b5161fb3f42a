#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::registry {

// Makes the changes of the registry it is made for and brings them to the machine file before
// they are answered, by group commit: a change waits for the next write that holds it, and a
// waiter that finds no write in flight writes for all who wait, so at most one write runs at a
// time and the next starts as soon as it ends. The file's text is composed under the
// registry's read lock; the write and its syncs run outside every lock, so a slow disk holds
// up only the changes that wait for it. A write that fails undoes the changes it held, so that
// the registry is again what the file holds, and each of them is answered with its error.
class MachineFileWriter {
 public:
  // Puts the machine file's text in place on the disk.
  using Write = std::function<base::Status(std::string_view content)>;

  // Writes nothing, and changes wait for nothing, until writeTo names the file.
  explicit MachineFileWriter(MachineRegistry& registry) : registry_(registry) {}
  MachineFileWriter(MachineRegistry& registry, Write write);
  MachineFileWriter(const MachineFileWriter&) = delete;
  MachineFileWriter& operator=(const MachineFileWriter&) = delete;

  // From now on changes are written to the machine file at `path`. Before any change.
  void writeTo(const std::string& path);

  // The registry's set and remove, returning once a write that holds the change has ended. On
  // success the machine file holds it. When that write failed, the change is undone and the
  // error is its reason; the write has logged "error saving machines: REASON" once for all the
  // changes it held. A remove of a name that is not there waits for the changes before it.
  // Wait for the disk: never on an I/O thread.
  base::Status set(std::string name, std::string macText);
  base::Status remove(std::string_view name);

  // The stop: waits for the write in flight and lets no other start, so that from now on no
  // change is answered unless the stop's own save holds it. Those that wait, wait for ever.
  void close();

 private:
  // A write that failed: the changes after `after` up to `upTo` were undone, for `reason`.
  struct Refusal {
    std::uint64_t after;
    std::uint64_t upTo;
    base::Error reason;
  };

  // Makes one change through `change`, which gives its number, and waits for its write.
  base::Status make(const std::function<std::uint64_t()>& change);
  // Returns once a write that holds change number `change` has ended, with its outcome.
  base::Status waitUntilWritten(std::uint64_t change);
  // Composes the file's text, writes it, logs a failure and undoes what it held: the changes
  // that it held, and its error. Runs outside mutex_, by one waiter at a time.
  std::pair<std::uint64_t, base::Status> writeForAll() const;
  // Under mutex_: the outcome of change number `change`, once a write that holds it has ended.
  base::Status outcomeOf(std::uint64_t change) const;

  MachineRegistry& registry_;
  std::mutex mutex_;
  std::condition_variable writeEnded_;
  Write write_;
  bool writing_ = false;
  bool closed_ = false;
  std::uint64_t written_ = 0;  // the changes that the last write to end held
  // Changes made or about to be, whose outcome is not yet told. While there are any, the
  // failed writes are kept for them; a change counted here before it is made finds the
  // outcome of every write that could hold it.
  std::size_t waiting_ = 0;
  std::vector<Refusal> refusals_;
};

}  // namespace lupre::registry
