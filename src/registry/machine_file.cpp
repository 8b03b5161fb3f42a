#include "registry/machine_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "base/os_error.hpp"
#include "registry/machine_file_decoder.hpp"
#include "text/json.hpp"

namespace {

// Reads the whole file behind `fd`; the error has the form "read PATH: REASON".
Result<std::string> readAll(int fd, const std::string& path) {
  std::string out;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    out.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) {
      return out;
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
Status replaceFile(const std::string& path, std::string_view content) {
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
  return {};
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return MachineTable{};
    }
    return Error::wrap("cannot open " + path + ": ", pathError("open", path, errno));
  }
  Result<std::string> content = readAll(fd, path);
  ::close(fd);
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
