#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"

namespace lupre::base {

// The system's handle of an open file or stream: a descriptor on POSIX systems, a HANDLE on
// Windows.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// The failure of a system call on a file, as the system's error code.
template <typename T>
using FileResult = Result<T, std::error_code>;

// What the system says about an open file: its kind, size and last change.
struct FileInfo {
  enum class Kind { regular, directory, other };
  Kind kind = Kind::other;
  std::uint64_t size = 0;
  timespec modified{};
};

// One entry of a directory.
struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
};

// An open file that closes itself; moves, never copies.
class File {
 public:
  // Opens an existing file to read.
  static FileResult<File> openForReading(const std::string& path);
  // Opens an existing file or directory to serve what it holds. Opening a FIFO does not wait
  // for a writer.
  static FileResult<File> openForServing(const std::string& path);
  // Opens the file to read and write, emptied or made new, readable and writable by everyone
  // the process's umask allows.
  static FileResult<File> create(const std::string& path);
  // The same for a file that only the service may read and write: mode 0600 on POSIX
  // systems; on Windows SYSTEM and the Administrators only, nothing inherited.
  static FileResult<File> createPrivate(const std::string& path);
  // Opens the file to write where writeAt says, made new when it does not exist, its content
  // kept.
  static FileResult<File> openForWriting(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  NativeFile native() const { return native_; }

  FileResult<FileInfo> info() const;
  // The entries of this open directory, "." and ".." left out, in no particular order. A link
  // counts as what it is, not as what it points to.
  FileResult<std::vector<DirectoryEntry>> entries() const;

  // Waits until the content is on the storage device.
  FileResult<void> sync();
  // Closes now, reporting what the system says; the destructor would close silently.
  FileResult<void> close();

 private:
  explicit File(NativeFile native) : native_(native) {}

#ifdef _WIN32
  static constexpr NativeFile closed = nullptr;
#else
  static constexpr NativeFile closed = -1;
#endif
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

// Writes all of `bytes` at `offset`, whatever the file's position: writers that have each
// taken a stretch of their own never overwrite each other.
FileResult<void> writeAt(NativeFile file, std::string_view bytes, std::uint64_t offset);

// Puts the file `from` in the place of `to`, in one step.
FileResult<void> renameFile(const std::string& from, const std::string& to);

// Removes the file at `path` (a closed one, for Windows' sake).
FileResult<void> removeFile(const std::string& path);

// Makes the entries of the directory that holds `path` durable (a rename lives there). Best
// effort: a directory that cannot be synced (some file systems refuse) changes nothing.
void syncDirectoryOf(const std::string& path);

// Whether `name`, one segment of a request path, can name a file of this system as written:
// Windows drops a trailing dot or blank, reads a colon as a drive or a data stream, a backslash
// as a separator and CON, NUL, AUX, COM1... as devices, so there such a name could reach
// something else than a file of that name. POSIX systems hold any name without a slash.
bool isPlainFileName(std::string_view name);

// The rule of isPlainFileName for Windows, on every system so that it can be tested anywhere.
bool isPlainWindowsFileName(std::string_view name);

}  // namespace lupre::base
