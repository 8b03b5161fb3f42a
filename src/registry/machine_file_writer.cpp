#include "registry/machine_file_writer.hpp"

#include <algorithm>
#include <exception>

#include "base/log.hpp"
#include "registry/machine_file.hpp"

namespace lupre::registry {

void MachineFileWriter::writeTo(const std::string& path) {
  const std::lock_guard hold(mutex_);
  write_ = [path](std::string_view content) { return writeMachineFile(path, content); };
}

void MachineFileWriter::waitUntilWritten(std::uint64_t change) {
  std::unique_lock hold(mutex_);
  while (write_ && written_ < change) {
    if (writing_ || closed_) {
      writeEnded_.wait(hold);
      continue;
    }
    // This waiter writes for everyone: the text it composes holds every change made so far.
    writing_ = true;
    hold.unlock();
    std::uint64_t held = 0;
    std::exception_ptr failure;
    try {
      held = writeForAll();
    } catch (...) {
      // Another waiter takes the write over; this one's handler answers the failure.
      failure = std::current_exception();
    }
    hold.lock();
    writing_ = false;
    written_ = std::max(written_, held);
    writeEnded_.notify_all();
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

std::uint64_t MachineFileWriter::writeForAll() const {
  const MachineFileText text = composeMachineFile(registry_);
  if (const base::Status written = write_(text.content); !written.ok()) {
    base::logLine("error saving machines: " + written.error().text());
  }
  return text.changes;
}

void MachineFileWriter::close() {
  std::unique_lock hold(mutex_);
  closed_ = true;
  writeEnded_.wait(hold, [this] { return !writing_; });
}

}  // namespace lupre::registry
