#include "registry/machine_file.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/file.hpp"
#include "base/log.hpp"
#include "base/memory.hpp"
#include "base/os_error.hpp"
#include "registry/machine_checks.hpp"
#include "registry/machine_file_decoder.hpp"
#include "text/copy_into.hpp"
#include "text/quote.hpp"

namespace lupre::registry {

namespace {

// Writes `content` into the new file `temporary` and closes it; on success the content is on
// the disk. The file is closed on return either way.
base::Status fillFile(base::File file, const std::string& temporary, std::string_view content) {
  if (const base::FileResult<void> written = base::writeAll(file.native(), content);
      !written.ok()) {
    return base::pathError("write", temporary, written.error().value());
  }
  // Without this the rename may reach the disk before the content does, and a crash would
  // leave an empty machine file.
  if (const base::FileResult<void> synced = file.sync(); !synced.ok()) {
    return base::pathError("sync", temporary, synced.error().value());
  }
  if (const base::FileResult<void> closed = file.close(); !closed.ok()) {
    return base::pathError("close", temporary, closed.error().value());
  }
  return {};
}

// The whole content of the opened file; the error has the form "read PATH: REASON". The file
// is closed on return.
base::Result<std::string> readContent(base::File file, const std::string& path) {
  base::FileResult<std::string> content = base::readToEnd(file.native());
  if (!content.ok()) {
    return base::pathError("read", path, content.error().value());
  }
  return std::move(content).value();
}

// The file is loaded as it is, but what the add endpoint would have refused shows at start,
// one line per machine, before anybody tries to wake it.
void logOddMachines(const MachineTable& table, const std::string& path) {
  for (const auto& [name, macText] : table) {
    const std::vector<std::string> faults = faultsOfStoredMachine(name, macText);
    if (!faults.empty()) {
      base::logLine(fmt::format("{}: machine {} (MAC text {}) has {}; kept as stored", path,
                                text::quote(name), text::quote(macText),
                                fmt::join(faults, " and ")));
    }
  }
}

// How often, and how far apart, the machine file's open is tried again while the process is
// out of descriptors.
constexpr int maxOpenRetries = 20;
constexpr std::chrono::milliseconds openRetryPause{10};

bool isOutOfDescriptors(const std::error_code& code) {
  return code == std::errc::too_many_files_open || code == std::errc::too_many_files_open_in_system;
}

}  // namespace

void appendMachineFileJson(std::string& out, const MachineTable& table) {
  // Every member is '"' name '":"' mac '"', five bytes around its two forms, and all but the
  // first follow a comma: the whole text is known before it is written, so it is written
  // straight into its room. Appending piece by piece checked the room at each of them, which
  // took a third of the time of composing a "/list" answer.
  const std::size_t members = table.size();
  const std::size_t start = out.size();
  out.resize(start + 3 + table.formSize(MachineForm::jsonName) +
             table.formSize(MachineForm::jsonMac) + 5 * members + (members > 0 ? members - 1 : 0));
  char* at = out.data() + start;
  const auto put = [&at](std::string_view text) { at = text::copyInto(at, text); };
  put("{");
  for (auto machine = table.begin(); machine != table.end(); ++machine) {
    put(machine == table.begin() ? "\"" : ",\"");
    put(machine->form(MachineForm::jsonName));
    put("\":\"");
    put(machine->form(MachineForm::jsonMac));
    put("\"");
  }
  put("}\n");
}

base::Result<MachineTable> readMachineFile(const std::string& path) {
  base::FileResult<base::File> opened = base::File::openForReading(path);
  if (!opened.ok()) {
    if (opened.error() == std::errc::no_such_file_or_directory) {
      return MachineTable{};
    }
    return base::Error::wrap("cannot open " + path + ": ",
                             base::pathError("open", path, opened.error().value()));
  }
  base::Result<std::string> content = readContent(std::move(opened).value(), path);
  if (!content.ok()) {
    return base::Error::wrap("decode " + path + ": ", std::move(content).error());
  }
  base::Result<MachineTable> decoded = decodeMachineFile(content.value());
  if (!decoded.ok()) {
    return base::Error::wrap("decode " + path + ": ", std::move(decoded).error());
  }
  return decoded;
}

base::Status loadMachines(MachineRegistry& registry, const std::string& path) {
  base::Result<MachineTable> read = readMachineFile(path);
  if (!read.ok()) {
    return std::move(read).error();
  }
  logOddMachines(read.value(), path);
  registry.replaceAll(std::move(read).value());
  // The file's text and any previous table are gone; their pages need not stay with the process.
  base::releaseFreeMemory();
  return {};
}

MachineFileText composeMachineFile(const MachineRegistry& registry) {
  MachineFileText text;
  text.changes =
      registry.read([&](const MachineTable& table) { appendMachineFileJson(text.content, table); });
  return text;
}

base::Status writeMachineFile(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".tmp";
  base::FileResult<base::File> created = base::File::create(temporary);
  // Out of descriptors is passing while clients flood the port: the listener closes waiting
  // connections to make room, so one is free a moment later. A change waits that moment
  // (on the pool for changes, never an I/O thread) rather than being refused.
  for (int retry = 0;
       retry < maxOpenRetries && !created.ok() && isOutOfDescriptors(created.error()); ++retry) {
    std::this_thread::sleep_for(openRetryPause);
    created = base::File::create(temporary);
  }
  if (!created.ok()) {
    return base::pathError("open", temporary, created.error().value());
  }
  base::Status replaced = fillFile(std::move(created).value(), temporary, content);
  if (replaced.ok()) {
    if (const base::FileResult<void> renamed = base::renameFile(temporary, path); !renamed.ok()) {
      replaced = base::Error("rename " + temporary + " " + path + ": " +
                             base::describeErrno(renamed.error().value()));
    }
  }
  if (!replaced.ok()) {
    // Half a file is of no use to anyone and takes room that a full disk needs back; the
    // machine file itself is untouched.
    static_cast<void>(base::removeFile(temporary));
    return replaced;
  }
  base::syncDirectoryOf(path);
  return {};
}

base::Status saveMachines(const MachineRegistry& registry, const std::string& path) {
  return writeMachineFile(path, composeMachineFile(registry).content);
}

}  // namespace lupre::registry
