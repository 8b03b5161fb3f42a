#include "registry/machine_file.hpp"

#include <string_view>
#include <system_error>
#include <utility>

#include "base/file.hpp"
#include "base/memory.hpp"
#include "base/os_error.hpp"
#include "registry/machine_file_decoder.hpp"
#include "text/copy_into.hpp"

namespace {

// Writes `content` into the new file `temporary` and closes it; on success the content is on
// the disk. The file is closed on return either way.
Status fillFile(File file, const std::string& temporary, std::string_view content) {
  if (const FileResult<void> written = writeAll(file.native(), content); !written.ok()) {
    return pathError("write", temporary, written.error().value());
  }
  // Without this the rename may reach the disk before the content does, and a crash would
  // leave an empty machine file.
  if (const FileResult<void> synced = file.sync(); !synced.ok()) {
    return pathError("sync", temporary, synced.error().value());
  }
  if (const FileResult<void> closed = file.close(); !closed.ok()) {
    return pathError("close", temporary, closed.error().value());
  }
  return {};
}

// The whole content of the opened file; the error has the form "read PATH: REASON". The file
// is closed on return.
Result<std::string> readContent(File file, const std::string& path) {
  FileResult<std::string> content = readToEnd(file.native());
  if (!content.ok()) {
    return pathError("read", path, content.error().value());
  }
  return std::move(content).value();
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

Result<MachineTable> readMachineFile(const std::string& path) {
  FileResult<File> opened = File::openForReading(path);
  if (!opened.ok()) {
    if (opened.error() == std::errc::no_such_file_or_directory) {
      return MachineTable{};
    }
    return Error::wrap("cannot open " + path + ": ",
                       pathError("open", path, opened.error().value()));
  }
  Result<std::string> content = readContent(std::move(opened).value(), path);
  if (!content.ok()) {
    return Error::wrap("decode " + path + ": ", std::move(content).error());
  }
  Result<MachineTable> decoded = decodeMachineFile(content.value());
  if (!decoded.ok()) {
    return Error::wrap("decode " + path + ": ", std::move(decoded).error());
  }
  return decoded;
}

Status loadMachines(MachineRegistry& registry, const std::string& path) {
  Result<MachineTable> read = readMachineFile(path);
  if (!read.ok()) {
    return std::move(read).error();
  }
  registry.replaceAll(std::move(read).value());
  // The file's text and any previous table are gone; their pages need not stay with the process.
  releaseFreeMemory();
  return {};
}

MachineFileText composeMachineFile(const MachineRegistry& registry) {
  MachineFileText text;
  text.changes =
      registry.read([&](const MachineTable& table) { appendMachineFileJson(text.content, table); });
  return text;
}

Status writeMachineFile(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".tmp";
  FileResult<File> created = File::create(temporary);
  if (!created.ok()) {
    return pathError("open", temporary, created.error().value());
  }
  Status replaced = fillFile(std::move(created).value(), temporary, content);
  if (replaced.ok()) {
    if (const FileResult<void> renamed = renameFile(temporary, path); !renamed.ok()) {
      replaced =
          Error("rename " + temporary + " " + path + ": " + describeErrno(renamed.error().value()));
    }
  }
  if (!replaced.ok()) {
    // Half a file is of no use to anyone and takes room that a full disk needs back; the
    // machine file itself is untouched.
    static_cast<void>(removeFile(temporary));
    return replaced;
  }
  syncDirectoryOf(path);
  return {};
}

Status saveMachines(const MachineRegistry& registry, const std::string& path) {
  return writeMachineFile(path, composeMachineFile(registry).content);
}
