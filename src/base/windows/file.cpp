/*
 * Wraps Win32 file handles in the errno-speaking results that callers expect. The open and create
 * functions turn a UTF-8 or native path into a handle owned by one File, which closes it at its
 * end; the free functions take a bare handle and leave it open. Failures pass through lastError,
 * alone or by way of readError and createError, which tell a directory apart. Since the thread's
 * last error belongs to the latest Win32 call, it has to be read before another call can replace
 * it. Reads and writes are blocking, and large writes go out in pieces.
 */
#include "base/file.hpp"

#include <windows.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "base/windows/owners_only.hpp"
#include "base/windows/utf16.hpp"

namespace lupre::base {

namespace {

// Callers match errno values (ENOENT answers 404, EACCES 403) and describe them: Windows'
// numbers are translated to the nearest one.
std::error_code lastError() {
  // Must run directly after the failed call. Several Windows numbers share one errno, so the exact
  // cause is lost here; a number not listed becomes EIO.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return {ENOENT, std::generic_category()};
    case ERROR_DIRECTORY:
      return {ENOTDIR, std::generic_category()};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {EACCES, std::generic_category()};
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return {EEXIST, std::generic_category()};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {ENOSPC, std::generic_category()};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {ENOMEM, std::generic_category()};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {EMFILE, std::generic_category()};
    default:
      return {EIO, std::generic_category()};
  }
}

bool isDirectory(NativeFile file) {
  BY_HANDLE_FILE_INFORMATION status{};
  return GetFileInformationByHandle(file, &status) != 0 &&
         (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A read that fails on a directory fails as on POSIX systems, with EISDIR.
std::error_code readError(NativeFile file) {
  // Taken before isDirectory, whose own system call could overwrite the thread's last error.
  const std::error_code failure = lastError();
  return isDirectory(file) ? std::error_code(EISDIR, std::generic_category()) : failure;
}

// Opening a directory to write is denied access here; POSIX systems say what it is.
std::error_code createError(const std::wstring& path) {
  const std::error_code failure = lastError();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
  // test a missing path would be reported as a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {EISDIR, std::generic_category()};
  }
  return failure;
}

// Others may read, replace and delete a file that is open here, as on POSIX systems.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100-nanosecond steps since 1601 to a time since 1970.
timespec unixTime(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::uint64_t ticksPerSecond = 10'000'000;
  constexpr std::uint64_t epochDifference = 11'644'473'600ULL * ticksPerSecond;
  // The subtraction is unsigned and would wrap for a time before 1970, so such a time becomes 0.
  const std::uint64_t sinceEpoch = ticks > epochDifference ? ticks - epochDifference : 0;
  timespec unix{};
  unix.tv_sec = static_cast<std::time_t>(sinceEpoch / ticksPerSecond);
  // The rest is in steps of 100 ns. For example, 116444736015000000 ticks leave 15000000 since
  // 1970, which gives 1 second and 5000000 * 100 = 500000000 nanoseconds.
  unix.tv_nsec = static_cast<long>((sinceEpoch % ticksPerSecond) * 100);
  return unix;
}

}  // namespace

FileResult<File> File::openForReading(const std::string& path) {
  // A directory opens too, as on POSIX systems, and fails at the read.
  const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ, shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  return File(handle);
}

FileResult<File> File::openForServing(const std::string& path) {
  // Backup semantics, taken by openForReading, let a directory open for its listing.
  return openForReading(path);
}

FileResult<File> File::create(const std::string& path) {
  const std::wstring widePath = widen(path);
  // CREATE_ALWAYS empties a file that exists already. Read access is asked for as well, so the
  // content can be read back through the same File.
  const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return createError(widePath);
  }
  return File(handle);
}

FileResult<File> File::createPrivate(const std::string& path) {
  const std::wstring widePath = widen(path);
  const std::shared_ptr<void> descriptor = ownersOnlyDescriptor(OwnersOnlyKind::file);
  // Holds only a raw pointer, so `descriptor` has to live until CreateFileW has returned.
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  // WRITE_DAC is needed by restrictToOwners below, which replaces the DACL through this same
  // handle.
  const HANDLE handle =
      CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, shareAll, &security,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return createError(widePath);
  }
  // From here the File owns the handle, so the error return below closes it too.
  File made(handle);
  // A file that was there keeps its own security through CREATE_ALWAYS.
  if (descriptor == nullptr ||
      restrictToOwners(handle, SE_FILE_OBJECT, OwnersOnlyKind::file) != ERROR_SUCCESS) {
    return std::error_code(EACCES, std::generic_category());
  }
  return made;
}

FileResult<File> File::openForWriting(const std::string& path) {
  // OPEN_ALWAYS creates a missing file but keeps the content of an existing one, unlike create.
  // The handle cannot be read from.
  const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_WRITE, shareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  return File(handle);
}

// The source is left holding `closed`, so only one of the two destructors closes the handle.
File::File(File&& other) noexcept : native_(std::exchange(other.native_, closed)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a move onto itself would close the handle and then keep its dead value.
  if (this != &other) {
    if (native_ != closed) {
      CloseHandle(native_);
    }
    native_ = std::exchange(other.native_, closed);
  }
  return *this;
}

File::~File() {
  if (native_ != closed) {
    CloseHandle(native_);
  }
}

FileResult<void> File::sync() {
  // Windows flushes only through a handle with write access, so this fails on a File from
  // openForReading.
  if (FlushFileBuffers(native_) == 0) {
    return lastError();
  }
  return {};
}

FileResult<void> File::close() {
  // The member is cleared before the result is known: even after a failed close the destructor
  // does not close the handle a second time, when its value might already belong to another
  // object.
  if (CloseHandle(std::exchange(native_, closed)) == 0) {
    return lastError();
  }
  return {};
}

FileResult<FileInfo> File::info() const {
  BY_HANDLE_FILE_INFORMATION status{};
  if (GetFileInformationByHandle(native_, &status) == 0) {
    return lastError();
  }
  FileInfo info;
  if ((status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = FileInfo::Kind::directory;
  } else if (GetFileType(native_) == FILE_TYPE_DISK) {
    info.kind = FileInfo::Kind::regular;
  }
  // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes.
  info.size = (static_cast<std::uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
  info.modified = unixTime(status.ftLastWriteTime);
  return info;
}

FileResult<std::vector<DirectoryEntry>> File::entries() const {
  std::vector<DirectoryEntry> entries;
  // Entries come in batches; the first call starts from the beginning.
  alignas(8) std::array<unsigned char, 64 * 1024> buffer{};
  // The restart class rewinds the handle's listing, so calling entries() again on the same File
  // gives the full list again.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (true) {
    if (GetFileInformationByHandleEx(native_, kind, buffer.data(),
                                     static_cast<DWORD>(buffer.size())) == 0) {
      // The end of the listing arrives as a failed call, so this one error means success.
      if (GetLastError() == ERROR_NO_MORE_FILES) {
        return entries;
      }
      return lastError();
    }
    // Later calls must continue the listing; with the restart class they would return the first
    // batch forever.
    kind = FileIdBothDirectoryInfo;
    std::size_t offset = 0;
    while (true) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      // The name has no terminating null and its length is in bytes: 10 bytes are 5 characters.
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        // A link (a reparse point) is listed as what it is, not as its target.
        const bool isLink = (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool isDirectory = (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back({narrow(name), isDirectory && !isLink});
      }
      // The offset counts from this entry, not from the buffer's start. 0 marks the last entry of
      // the batch, not of the directory.
      if (entry->NextEntryOffset == 0) {
        break;
      }
      offset += entry->NextEntryOffset;
    }
  }
}

FileResult<std::size_t> readAt(NativeFile file, char* out, std::size_t size, std::uint64_t offset) {
  // The position travels with the call instead of coming from the file pointer. An offset of 5 GiB
  // (5368709120) splits into high 1 and low 1073741824.
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // ReadFile counts in 32 bits, where a size of 4 GiB would be cut to 0. The cap of 1 GiB means
  // that a caller may get fewer bytes than it asked for.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (ReadFile(file, out, want, &got, &position) == 0) {
    // A positioned read at or beyond the end fails with this error; callers get 0 bytes instead.
    if (GetLastError() == ERROR_HANDLE_EOF) {
      return std::size_t{0};
    }
    return readError(file);
  }
  return static_cast<std::size_t>(got);
}

FileResult<std::string> readToEnd(NativeFile file) {
  std::string content;
  LARGE_INTEGER size{};
  // Only a hint that saves reallocations: a pipe has no such size, and the loop below reads until
  // the end whatever was reserved.
  if (GetFileSizeEx(file, &size) != 0) {
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  std::array<char, 65536> buffer{};
  while (true) {
    DWORD got = 0;
    if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
      // The writer of a pipe has closed its end, which is the normal end of the content.
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        return content;
      }
      return readError(file);
    }
    if (got == 0) {
      return content;
    }
    content.append(buffer.data(), got);
  }
}

FileResult<void> writeAll(NativeFile file, std::string_view bytes) {
  // Each round drops what was written, so a short write goes on with the rest; empty input writes
  // nothing and succeeds. After an error, earlier pieces may already be in the file.
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (WriteFile(file, bytes.data(), piece, &written, nullptr) == 0) {
      return lastError();
    }
    bytes.remove_prefix(written);
  }
  return {};
}

FileResult<void> writeAt(NativeFile file, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    // Built anew each round because `offset` moves on with the bytes written: after a first piece
    // of 1 GiB at offset 0, the next starts at 1073741824.
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (WriteFile(file, bytes.data(), piece, &written, &position) == 0) {
      return lastError();
    }
    bytes.remove_prefix(written);
    offset += written;
  }
  return {};
}

FileResult<void> renameFile(const std::string& from, const std::string& to) {
  // Replaces an existing file, and returns only once the move is on the disk.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    // Copying is not allowed in the flags, so a move to another volume fails, and lastError
    // reports it as EIO.
    return lastError();
  }
  return {};
}

FileResult<void> removeFile(const std::string& path) {
  if (DeleteFileW(widen(path).c_str()) == 0) {
    return lastError();
  }
  return {};
}

void syncDirectoryOf(const std::string& /*path*/) {
  // MOVEFILE_WRITE_THROUGH has made the move durable already; a folder cannot be flushed.
}

bool isPlainFileName(std::string_view name) {
  return isPlainWindowsFileName(name);
}

}  // namespace lupre::base
