/*
 * Runs Windows programs to their end through the `wine` command, in one Wine prefix, and reads
 * service states out of what they print. A service query goes through run, which checks the
 * wineserver's network namespace before it starts anything. The two waits poll in steps of 100 ms
 * against a steady-clock deadline. Paths on C: are mapped by their text alone, and leftover
 * processes are looked up in /proc instead of being asked of Wine.
 */
#include "support/windows_machine.hpp"

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"

namespace testing_support {

namespace {

// The words of a NUL-separated /proc file (cmdline, environ); empty when it cannot be read
// (the process ended meanwhile).
std::vector<std::string> procWords(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> words;
  // The NUL ends a word, so "sc\0query\0" gives "sc" and "query" with no empty word after them. A
  // file that did not open fails the first getline.
  for (std::string word; std::getline(in, word, '\0');) {
    words.push_back(word);
  }
  return words;
}

}  // namespace

WindowsMachine::WindowsMachine(const std::filesystem::path& templatePrefix)
    : server_(templatePrefix) {}

Finished WindowsMachine::run(const std::vector<std::string>& command,
                             std::chrono::milliseconds timeout) {
  server_.checkSameNetwork();
  std::vector<std::string> words{"wine"};
  words.insert(words.end(), command.begin(), command.end());
  Process program(words, server_.environment(), work_.path());
  const std::optional<int> status = program.wait(timeout);
  // Only a timeout throws. A program that ends with a failure returns its status for the caller to
  // judge.
  if (!status) {
    throw std::runtime_error("\"" + command.front() + "\" did not end in time");
  }
  return {*status, program.output() + program.errors()};
}

std::filesystem::path WindowsMachine::linuxPath(const std::string& windowsPath) const {
  // The prefix is compared exactly: "c:\x" and "C:/x" are refused.
  if (windowsPath.size() < 3 || windowsPath.compare(0, 3, "C:\\") != 0) {
    throw std::invalid_argument("not a path on C: " + windowsPath);
  }
  // "C:\ProgramData\lupre" becomes "ProgramData/lupre". It has to be relative, because joining an
  // absolute path would drop drive_c.
  std::string relative = windowsPath.substr(3);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return driveC() / relative;
}

// The status of `sc` is not looked at: a field whose line is missing keeps its default, so a
// failed query shows as an empty state.
ServiceStatus WindowsMachine::serviceStatus(const std::string& name) {
  const Finished query = run({"sc", "query", name});
  ServiceStatus status;
  std::smatch match;
  // Of "STATE : 4 RUNNING" the word after the number is taken.
  if (std::regex_search(query.output, match, std::regex(R"(STATE\s*:\s*\d+\s+(\w+))"))) {
    status.state = match[1];
  }
  if (std::regex_search(query.output, match, std::regex(R"(WIN32_EXIT_CODE\s*:\s*(\d+))"))) {
    status.win32ExitCode = std::stoul(match[1]);
  }
  if (std::regex_search(query.output, match, std::regex(R"(SERVICE_EXIT_CODE\s*:\s*(\d+))"))) {
    status.serviceExitCode = std::stoul(match[1]);
  }
  return status;
}

ServiceStatus WindowsMachine::waitForServiceState(const std::string& name, const std::string& state,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Asked once before the deadline counts, so even a timeout of zero gives a real status.
  ServiceStatus status = serviceStatus(name);
  while (status.state != state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = serviceStatus(name);
  }
  return status;
}

bool WindowsMachine::waitForNoProcess(const std::string& program,
                                      std::chrono::milliseconds timeout) {
  // Other prefixes may run a program of the same name; this word in a process's environment tells
  // ours apart.
  const std::string ownPrefix = "WINEPREFIX=" + server_.prefix().string();
  const auto runs = [&] {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::vector<std::string> command = procWords(entry.path() / "cmdline");
      const bool isProgram = std::any_of(command.begin(), command.end(), [&](const auto& word) {
        // The separator before the name keeps "other-lupre.exe" from matching "lupre.exe".
        return word.ends_with("\\" + program) || word.ends_with("/" + program);
      });
      if (isProgram) {
        const std::vector<std::string> environment = procWords(entry.path() / "environ");
        if (std::find(environment.begin(), environment.end(), ownPrefix) != environment.end()) {
          return true;
        }
      }
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (runs()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace testing_support
