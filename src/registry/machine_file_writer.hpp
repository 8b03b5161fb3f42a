#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::registry {

// Brings the changes of the registry it is made for to the machine file before they are
// answered, by group commit: a change waits for the next write that holds it, and a waiter that
// finds no write in flight writes for all who wait, so at most one write runs at a time and the
// next starts as soon as it ends. The file's text is composed under the registry's read lock;
// the write and its syncs run outside every lock, so a slow disk holds up only the changes that
// wait for it.
class MachineFileWriter {
 public:
  // Puts the machine file's text in place on the disk.
  using Write = std::function<base::Status(std::string_view content)>;

  // Writes nothing, and changes wait for nothing, until writeTo names the file.
  explicit MachineFileWriter(const MachineRegistry& registry) : registry_(registry) {}
  MachineFileWriter(const MachineRegistry& registry, Write write)
      : registry_(registry), write_(std::move(write)) {}
  MachineFileWriter(const MachineFileWriter&) = delete;
  MachineFileWriter& operator=(const MachineFileWriter&) = delete;

  // From now on changes are written to the machine file at `path`.
  void writeTo(const std::string& path);

  // Returns once a write that holds change number `change` (as the registry's set and remove
  // give it) has ended. A write that failed logs "error saving machines: REASON" once
  // for all its changes, which stay in memory; the next change or the stop tries again. Waits
  // for the disk: never on an I/O thread.
  void waitUntilWritten(std::uint64_t change);

  // The stop: waits for the write in flight and lets no other start, so that from now on no
  // change is answered unless the stop's own save holds it. Those that wait, wait for ever.
  void close();

 private:
  // Composes the file's text, writes it and logs a failure: the changes that it held. Runs
  // outside mutex_, by one waiter at a time.
  std::uint64_t writeForAll() const;

  const MachineRegistry& registry_;
  std::mutex mutex_;
  std::condition_variable writeEnded_;
  Write write_;
  bool writing_ = false;
  bool closed_ = false;
  std::uint64_t written_ = 0;  // the changes that the last write to end held
};

}  // namespace lupre::registry
