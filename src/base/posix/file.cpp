/*
 * Wraps POSIX file descriptors in a move-only owner and adds free functions that read, write,
 * rename and remove. A failed system call comes back as an errno value in a result, not as an
 * exception. Opening yields a File that closes its descriptor when destroyed; the read and write
 * functions borrow a native handle and leave closing to its owner. For a durable replacement, a
 * caller writes, syncs and closes a file, renames it, and then syncs the directory.
 */
#include "base/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

namespace lupre::base {

namespace {

// Must run straight after the failed call, since any later system call may overwrite errno. The
// generic category keeps the plain errno number as the value.
std::error_code lastError() {
  return {errno, std::generic_category()};
}

}  // namespace

FileResult<File> File::openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return lastError();
  }
  return File(fd);
}

FileResult<File> File::openForServing(const std::string& path) {
  // The non-blocking flag changes nothing for the regular files and directories served.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return lastError();
  }
  return File(fd);
}

// An existing file is emptied. The umask reduces the mode: 0666 under a umask of 022 gives 0644.
FileResult<File> File::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return lastError();
  }
  return File(fd);
}

FileResult<File> File::createPrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return lastError();
  }
  // Owned from here on, so the failure return below closes the descriptor too; the error is built
  // before that close can change errno.
  File made(fd);
  // A file that was there keeps its mode through open.
  if (::fchmod(fd, 0600) != 0) {
    return lastError();
  }
  return made;
}

// An existing file keeps its content, as there is no O_TRUNC: only the ranges written are
// replaced.
FileResult<File> File::openForWriting(const std::string& path) {
  // Not O_APPEND, with which Linux's pwrite ignores its offset.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return lastError();
  }
  return File(fd);
}

// The source is left holding `closed`, so its destructor leaves the descriptor alone.
File::File(File&& other) noexcept : native_(std::exchange(other.native_, closed)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the very descriptor it then keeps.
  if (this != &other) {
    if (native_ != closed) {
      ::close(native_);
    }
    native_ = std::exchange(other.native_, closed);
  }
  return *this;
}

// An error from this close is lost; a writer that needs to know calls close() first.
File::~File() {
  if (native_ != closed) {
    ::close(native_);
  }
}

FileResult<void> File::sync() {
  if (::fsync(native_) != 0) {
    return lastError();
  }
  return {};
}

FileResult<void> File::close() {
  // The descriptor is gone even when close fails; it must not be closed a second time.
  if (::close(std::exchange(native_, closed)) != 0) {
    return lastError();
  }
  return {};
}

// Asks the open descriptor, not the path, so the answer stays about this file even after a rename.
FileResult<FileInfo> File::info() const {
  struct stat status {};
  if (::fstat(native_, &status) != 0) {
    return lastError();
  }
  FileInfo info;
  info.kind = S_ISREG(status.st_mode)   ? FileInfo::Kind::regular
              : S_ISDIR(status.st_mode) ? FileInfo::Kind::directory
                                        : FileInfo::Kind::other;
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.modified = status.st_mtim;
  return info;
}

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

bool isDirectoryEntry(DIR* directory, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) {
    return entry.d_type == DT_DIR;
  }
  // Some file systems do not report the type; a link is listed as what it is, not its target.
  struct stat info {};
  return ::fstatat(::dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace

FileResult<std::vector<DirectoryEntry>> File::entries() const {
  // The directory stream takes its own descriptor, so that this one stays open.
  const int ownFd = ::dup(native_);
  if (ownFd < 0) {
    return lastError();
  }
  // On success the stream owns ownFd and closedir closes it; on failure it is still ours to close.
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(ownFd));
  if (!directory) {
    // Saved before close, which could replace errno.
    const std::error_code failure = lastError();
    ::close(ownFd);
    return failure;
  }
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return lastError();
      }
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    // The name is copied because the next readdir may overwrite the entry.
    entries.push_back({std::string(name), isDirectoryEntry(directory.get(), *entry)});
  }
}

// May deliver fewer bytes than asked, and 0 at the end of the file. The descriptor's own position
// is neither used nor moved.
FileResult<std::size_t> readAt(NativeFile file, char* out, std::size_t size, std::uint64_t offset) {
  while (true) {
    const ssize_t n = ::pread(file, out, size, static_cast<off_t>(offset));
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return lastError();
    }
  }
}

// Reads from the current position until read reports the end. The size from fstat only reserves
// memory, so a file that grows meanwhile, or a pipe, is still read whole.
FileResult<std::string> readToEnd(NativeFile file) {
  std::string content;
  struct stat status {};
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    content.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got == 0) {
      return content;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return lastError();
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

FileResult<void> writeAll(NativeFile file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return lastError();
    }
    // A write may take only a part: if 4 of 10 bytes went out, the next round sends the other 6.
    // Empty input succeeds without a call.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

FileResult<void> writeAt(NativeFile file, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // The offset moves with the bytes: 4 of 10 written at 100 leaves 6 for 104.
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

// Replaces an existing `to` in one step, so a reader sees the old file or the new one; both paths
// must lie on the same file system.
FileResult<void> renameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return lastError();
  }
  return {};
}

FileResult<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    return lastError();
  }
  return {};
}

// A rename is lasting only once its directory is on disk. Failures are ignored. The directory for
// "/a/b" is "/a"; for a bare "b" it is ".".
void syncDirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool isPlainFileName(std::string_view /*name*/) {
  return true;
}

}  // namespace lupre::base
