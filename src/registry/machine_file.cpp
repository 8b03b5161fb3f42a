#include "registry/machine_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "base/memory.hpp"
#include "base/os_error.hpp"
#include "registry/machine_file_decoder.hpp"

namespace {

// Reads the whole file behind `fd`; the error has the form "read PATH: REASON".
std::optional<Error> readAll(int fd, const std::string& path, std::string& out) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    out.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) {
      return std::nullopt;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return pathError("read", path, errno);
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// Hands all of `content` to the file; the system may take it in more than one piece.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself durable: the directory entry lives in the directory. Best effort: by
// now the file has been replaced, and a directory that cannot be synced (some file systems
// refuse) must not turn a save that took place into one reported as failed.
void syncDirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Puts `content` in place of the file at `path` in one step, through "PATH.tmp". Every
// failure before the rename leaves the file at `path` as it was.
std::optional<Error> replaceFile(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return pathError("open", temporary, errno);
  }
  if (!writeAll(fd, content)) {
    const int number = errno;
    ::close(fd);
    return pathError("write", temporary, number);
  }
  // Without this the rename may reach the disk before the content does, and a crash would
  // leave an empty machine file.
  if (::fsync(fd) != 0) {
    const int number = errno;
    ::close(fd);
    return pathError("sync", temporary, number);
  }
  if (::close(fd) != 0) {
    return pathError("close", temporary, errno);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return Error("rename " + temporary + " " + path + ": " + describeErrno(errno));
  }
  syncDirectoryOf(path);
  return std::nullopt;
}

}  // namespace

void appendMachineFileJson(std::string& out, const MachineTable& table) {
  // Every member is '"' name '":"' mac '"', five bytes around its two forms, and all but the
  // first follow a comma: the whole text is known before it is written, and allocated once.
  const std::size_t members = table.size();
  out.reserve(out.size() + 3 + table.formSize(MachineForm::jsonName) +
              table.formSize(MachineForm::jsonMac) + 5 * members + (members > 0 ? members - 1 : 0));
  out += '{';
  bool first = true;
  for (const Machine& machine : table) {
    if (!first) {
      out += ',';
    }
    first = false;
    out += '"';
    out += machine.form(MachineForm::jsonName);
    out += "\":\"";
    out += machine.form(MachineForm::jsonMac);
    out += '"';
  }
  out += "}\n";
}

std::variant<MachineTable, Error> readMachineFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return MachineTable{};
    }
    return Error::wrap("cannot open " + path + ": ", pathError("open", path, errno));
  }
  std::string content;
  std::optional<Error> readFailure = readAll(fd, path, content);
  ::close(fd);
  if (readFailure) {
    return Error::wrap("decode " + path + ": ", std::move(*readFailure));
  }
  auto decoded = decodeMachineFile(content);
  if (auto* fault = std::get_if<Error>(&decoded)) {
    return Error::wrap("decode " + path + ": ", std::move(*fault));
  }
  return decoded;
}

std::optional<Error> loadMachines(const std::string& path) {
  auto read = readMachineFile(path);
  if (auto* failure = std::get_if<Error>(&read)) {
    return std::move(*failure);
  }
  machineRegistry().replaceAll(std::get<MachineTable>(std::move(read)));
  // The file's text and any previous table are gone; their pages need not stay with the process.
  releaseFreeMemory();
  return std::nullopt;
}

std::optional<Error> saveMachines(const std::string& path) {
  std::optional<Error> failure;
  machineRegistry().read([&](const MachineTable& table) {
    std::string content;
    appendMachineFileJson(content, table);
    failure = replaceFile(path, content);
  });
  return failure;
}
