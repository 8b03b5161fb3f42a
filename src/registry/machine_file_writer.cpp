#include "registry/machine_file_writer.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/log.hpp"
#include "registry/machine_file.hpp"

namespace lupre::registry {

MachineFileWriter::MachineFileWriter(MachineRegistry& registry, Write write)
    : registry_(registry), write_(std::move(write)) {
  registry_.keepUnwrittenChanges();
}

void MachineFileWriter::writeTo(const std::string& path) {
  registry_.keepUnwrittenChanges();
  const std::lock_guard hold(mutex_);
  write_ = [path](std::string_view content) { return writeMachineFile(path, content); };
}

base::Status MachineFileWriter::set(std::string name, std::string macText) {
  return make([&] { return registry_.set(std::move(name), std::move(macText)); });
}

base::Status MachineFileWriter::remove(std::string_view name) {
  return make([&] { return registry_.remove(name); });
}

base::Status MachineFileWriter::make(const std::function<std::uint64_t()>& change) {
  // Counted before the change is made: no write that may hold it ends untold.
  {
    const std::lock_guard hold(mutex_);
    ++waiting_;
  }
  struct Told {
    MachineFileWriter& writer;
    ~Told() {
      const std::lock_guard hold(writer.mutex_);
      if (--writer.waiting_ == 0) {
        writer.refusals_.clear();
      }
    }
  } told{*this};
  return waitUntilWritten(change());
}

base::Status MachineFileWriter::waitUntilWritten(std::uint64_t change) {
  std::unique_lock hold(mutex_);
  while (write_ && written_ < change) {
    if (writing_ || closed_) {
      writeEnded_.wait(hold);
      continue;
    }
    // This waiter writes for everyone: the text it composes holds every change made so far.
    writing_ = true;
    const std::uint64_t after = written_;
    hold.unlock();
    std::pair<std::uint64_t, base::Status> ended;
    std::exception_ptr failure;
    try {
      ended = writeForAll();
    } catch (...) {
      // Another waiter takes the write over; this one's handler answers the failure.
      failure = std::current_exception();
    }
    hold.lock();
    writing_ = false;
    if (!failure) {
      written_ = std::max(written_, ended.first);
      if (!ended.second.ok() && ended.first > after) {
        refusals_.push_back({after, ended.first, std::move(ended.second).error()});
      }
    }
    writeEnded_.notify_all();
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  return outcomeOf(change);
}

base::Status MachineFileWriter::outcomeOf(std::uint64_t change) const {
  for (const Refusal& refusal : refusals_) {
    if (refusal.after < change && change <= refusal.upTo) {
      return refusal.reason;
    }
  }
  return {};
}

std::pair<std::uint64_t, base::Status> MachineFileWriter::writeForAll() const {
  const MachineFileText text = composeMachineFile(registry_);
  base::Status written = write_(text.content);
  if (written.ok()) {
    registry_.writtenUpTo(text.changes);
  } else {
    // Undone before any waiter hears of it, and before the next write composes its text.
    registry_.undoUpTo(text.changes);
    base::logLine("error saving machines: " + written.error().text());
  }
  return {text.changes, std::move(written)};
}

void MachineFileWriter::close() {
  std::unique_lock hold(mutex_);
  closed_ = true;
  writeEnded_.wait(hold, [this] { return !writing_; });
}

}  // namespace lupre::registry
