#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace testing_support {

// A child process started by a test, with a clean environment of its own. The first word of
// `command` is the program, found by the test's PATH when it holds no slash. Its standard output
// and standard error go to files, so the test can read them at any time. `openFileLimit`, when
// given, becomes the child's soft and hard limit of open descriptors. The destructor ends the
// process (SIGKILL, by its PID) if the test did not wait for it.
class Process {
 public:
  Process(const std::vector<std::string>& command,
          const std::map<std::string, std::string>& environment,
          const std::filesystem::path& workingDirectory,
          std::optional<std::uint64_t> openFileLimit = std::nullopt);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const;

  // The exit status once the process has ended, waiting at most `timeout`; nullopt when it is
  // still running then. A process ended by a signal gives 128 + the signal number.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool running();

  std::string output() const;  // standard output so far
  std::string errors() const;  // standard error so far

 private:
  TempDir logs_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A TCP port that nothing uses at the moment of the call and that no other test program is
// given while this one runs.
unsigned short freePort();

// A TCP connection to 127.0.0.1:port from `source` (any of 127.0.0.0/8, so that a test can
// be several clients), as a descriptor the caller closes; -1 when refused.
int connectLoopback(unsigned short port, const std::string& source = "127.0.0.1");

// A TCP connection from `source` (none: the system picks) to `toAddress`:port, IPv4 or IPv6
// as the addresses are, as a descriptor the caller closes; -1 when it failed, with errno set.
int connectFrom(const std::string& source, const std::string& toAddress, unsigned short port);

// Sends all of `bytes` on the connection; false when the peer refused or closed it first.
bool sendAll(int fd, std::string_view bytes);

// How often `part` occurs in `text`: the lines of a log or an output that hold it, where no line
// holds it twice.
std::size_t linesHolding(const std::string& text, const std::string& part);

// The resident memory (VmRSS) of a process in KiB; 0 when it cannot be read.
std::uint64_t residentKiB(pid_t pid);

}  // namespace testing_support
