#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace {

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

FileResult<File> File::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return lastError();
  }
  return File(fd);
}

File::File(File&& other) noexcept : native_(std::exchange(other.native_, closed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ != closed) {
      ::close(native_);
    }
    native_ = std::exchange(other.native_, closed);
  }
  return *this;
}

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

FileResult<std::size_t> readUpTo(NativeFile file, char* out, std::size_t size,
                                 std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < size) {
    const FileResult<std::size_t> got = readAt(file, out + filled, size - filled, offset + filled);
    if (!got.ok()) {
      return got.error();
    }
    if (got.value() == 0) {
      break;
    }
    filled += got.value();
  }
  return filled;
}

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
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

FileResult<void> renameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return lastError();
  }
  return {};
}

void syncDirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
