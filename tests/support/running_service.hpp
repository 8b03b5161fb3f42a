#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/process.hpp"

namespace testing_support {

using Environment = std::map<std::string, std::string>;

// The command that starts the service: the words of LUPRE_BINARY_RUNNER when that is set (say
// "wine", for a Windows build), then LUPRE_BINARY, which CTest sets to the binary it built.
std::vector<std::string> serviceCommand();

// How a test wants the service started.
struct ServiceSettings {
  bool tls = false;  // HTTPS, with a certificate for localhost made in the service's directory
  std::string password = "correct horse";  // of the user "root"
  unsigned short port = 0;                 // 0: a free one
  Environment environment{};               // further settings; they replace the ones above
  std::vector<std::string> unset{};        // settings left out of the environment altogether
  // The service's limit of open descriptors (soft and hard); unset, the test's own.
  std::optional<std::uint64_t> openFileLimit{};
};

// The service binary, started by a test in a directory of the test's own with exactly the
// environment that the settings give: nothing is inherited from the test. Its standard output
// and standard error go to files that the test can read at any time. A service that the test
// did not stop is killed when this ends.
class RunningService {
 public:
  explicit RunningService(const std::filesystem::path& directory,
                          const ServiceSettings& settings = {});

  unsigned short port() const { return port_; }
  // The URL of `path` on 127.0.0.1, by http or https as the settings say.
  std::string url(const std::string& path) const;

  // Waits until the service accepts connections on its port; false when it ended first or the
  // time ran out.
  bool waitUntilServing(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Posts the login form as a browser would (HTTP/2 over TLS) and keeps the session cookie
  // that a successful login sets.
  Reply logIn();
  // "session=<token>" from the last successful login; empty before one.
  const std::string& cookie() const { return cookie_; }
  // The request header that presents that cookie.
  std::string cookieHeader() const { return "Cookie: " + cookie_; }

  // Sends the signal `number` to the service itself.
  void signal(int number);
  // The service's exit status once it has ended, waiting at most `timeout`; nullopt when it is
  // still running then. Ended by a signal, it gives 128 + the signal number.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Stops it as an operator would (SIGTERM or SIGINT) and gives its exit status.
  std::optional<int> stop(int number = SIGTERM);
  // Whether it has not ended yet.
  bool running() { return process_.running(); }

  std::string output() const { return process_.output(); }  // standard output so far
  std::string errors() const { return process_.errors(); }  // standard error so far

  // The process the test started: the service itself, but the runner when there is one.
  pid_t startedProcessId() const { return process_.pid(); }

 private:
  unsigned short port_;
  bool tls_;
  std::string password_;
  std::string cookie_;
  Process process_;
};

}  // namespace testing_support
