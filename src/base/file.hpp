#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

// The system's handle of an open file or stream: a descriptor here; another system's port
// gives the alias its own type.
using NativeFile = int;

// The failure of a system call on a file, as the system's error code.
template <typename T>
using FileResult = Result<T, std::error_code>;

// An open file that closes itself; moves, never copies.
class File {
 public:
  // Opens an existing file to read.
  static FileResult<File> openForReading(const std::string& path);
  // Opens the file to read and write, emptied or made new, readable and writable by everyone
  // the process's umask allows.
  static FileResult<File> create(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  NativeFile native() const { return native_; }

  // Waits until the content is on the storage device.
  FileResult<void> sync();
  // Closes now, reporting what the system says; the destructor would close silently.
  FileResult<void> close();

 private:
  explicit File(NativeFile native) : native_(native) {}

  static constexpr NativeFile closed = -1;
  NativeFile native_;
};

// Reads up to `size` bytes at `offset` in one read, carried on when a signal interrupts it:
// how many bytes came, 0 at the end of the file.
FileResult<std::size_t> readAt(NativeFile file, char* out, std::size_t size, std::uint64_t offset);

// Reads at `offset` until `size` bytes have come or the file ends: how many came.
FileResult<std::size_t> readUpTo(NativeFile file, char* out, std::size_t size,
                                 std::uint64_t offset);

// Reads from the current position to the end.
FileResult<std::string> readToEnd(NativeFile file);

// Hands all of `bytes` to the file or stream; the system may take them in more than one piece.
FileResult<void> writeAll(NativeFile file, std::string_view bytes);

// Puts the file `from` in the place of `to`, in one step.
FileResult<void> renameFile(const std::string& from, const std::string& to);

// Makes the entries of the directory that holds `path` durable (a rename lives there). Best
// effort: a directory that cannot be synced (some file systems refuse) changes nothing.
void syncDirectoryOf(const std::string& path);
