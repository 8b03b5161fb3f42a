#include "registry/machine_file.hpp"

#include <string_view>
#include <system_error>
#include <utility>

#include "base/file.hpp"
#include "base/os_error.hpp"
#include "registry/machine_file_decoder.hpp"
#include "text/json.hpp"

namespace {

// Puts `content` in place of the file at `path` in one step, through "PATH.tmp". Every
// failure before the rename leaves the file at `path` as it was.
Status replaceFile(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".tmp";
  FileResult<File> created = File::create(temporary);
  if (!created.ok()) {
    return pathError("open", temporary, created.error().value());
  }
  File& file = created.value();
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
  if (const FileResult<void> renamed = renameFile(temporary, path); !renamed.ok()) {
    return Error("rename " + temporary + " " + path + ": " +
                 describeErrno(renamed.error().value()));
  }
  syncDirectoryOf(path);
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
  // Room for the text as it stands when nothing needs escaping, made once: growing a text of
  // megabytes step by step copies it over and over.
  std::size_t size = 3;
  for (const auto& [name, macText] : table) {
    size += name.size() + macText.size() + 6;
  }
  out.reserve(out.size() + size);
  // The members are written here rather than through JsonWriter, whose bookkeeping per member
  // costs more than the member itself in a file of short names and MAC texts.
  out += '{';
  bool first = true;
  for (const auto& [name, macText] : table) {
    if (!first) {
      out += ',';
    }
    first = false;
    text::appendJsonString(out, name);
    out += ':';
    text::appendJsonString(out, macText);
  }
  out += "}\n";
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

Status loadMachines(const std::string& path) {
  Result<MachineTable> read = readMachineFile(path);
  if (!read.ok()) {
    return std::move(read).error();
  }
  machineRegistry().replaceAll(std::move(read).value());
  return {};
}

Status saveMachines(const std::string& path) {
  Status saved;
  machineRegistry().read([&](const MachineTable& table) {
    std::string content;
    appendMachineFileJson(content, table);
    saved = replaceFile(path, content);
  });
  return saved;
}
