#include "support/wine_server.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace testing_support {

namespace {

std::string networkNamespaceOf(const std::string& process) {
  std::error_code failed;
  const std::filesystem::path link =
      std::filesystem::read_symlink("/proc/" + process + "/ns/net", failed);
  return failed ? std::string() : link.string();
}

// The socket that the prefix's wineserver listens on, once it listens: Debian's Wine names
// a fresh temporary folder in PREFIX/wineserver, and the server's folder there is named
// after the prefix's device and inode. Empty while there is none.
std::filesystem::path serverSocketOf(const std::filesystem::path& prefix) {
  std::error_code failed;
  if (!std::filesystem::exists(prefix / "wineserver", failed)) {
    return {};
  }
  const std::string folder = readFile(prefix / "wineserver");
  struct stat status {};
  if (folder.empty() || ::stat(prefix.c_str(), &status) != 0) {
    return {};
  }
  std::filesystem::path socket = std::filesystem::temp_directory_path() / folder /
                                 fmt::format("server-{:x}-{:x}", status.st_dev, status.st_ino) /
                                 "socket";
  return std::filesystem::exists(socket, failed) ? socket : std::filesystem::path();
}

// PE binaries of Wine's system folder, which Wine only ever reads: hard links cost nothing.
bool isSharedBinary(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".dll" || extension == ".exe" || extension == ".drv" || extension == ".sys" ||
         extension == ".nls" || extension == ".ocx" || extension == ".cpl" || extension == ".acm" ||
         extension == ".tlb";
}

// A copy that costs little: the binaries are hard links, everything else, the registry files
// and PREFIX/wineserver among them (Wine writes those in place), is a real copy. Links stay
// links: the drive letters link to folders outside the prefix, "/" among them.
void copyPrefix(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directory(to);
  for (auto entry = std::filesystem::recursive_directory_iterator(from);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    // Lexically: std::filesystem::relative would follow the links out of the prefix.
    const std::filesystem::path target = to / entry->path().lexically_relative(from);
    if (entry->is_symlink()) {
      std::filesystem::copy_symlink(entry->path(), target);
      entry.disable_recursion_pending();
    } else if (entry->is_directory()) {
      std::filesystem::create_directory(target);
    } else if (isSharedBinary(entry->path())) {
      std::filesystem::create_hard_link(entry->path(), target);
    } else {
      std::filesystem::copy_file(entry->path(), target);
    }
  }
  // A server of its own, in a temporary folder of its own.
  std::filesystem::remove(to / "wineserver");
}

}  // namespace

WineServer::WineServer(const std::filesystem::path& templatePrefix)
    : prefix_(directory_ / "prefix") {
  copyPrefix(templatePrefix, prefix_);
  // In the foreground, so that its PID is the child's; persistent, so that it does not end
  // between two services of one test and come back from another process.
  server_ = std::make_unique<Process>(std::vector<std::string>{"wineserver", "-f", "-p"},
                                      environment(), directory_.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (serverSocketOf(prefix_).empty()) {
    if (!server_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the wineserver did not start: " + server_->errors());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  checkSameNetwork();
}

WineServer::~WineServer() {
  Process killer({"wineserver", "-k"}, environment(), directory_.path());
  killer.wait();
  server_->wait();
  // The server's temporary folder, its own (named in the fresh prefix), stays behind otherwise.
  std::error_code ignored;
  const std::filesystem::path named = prefix_ / "wineserver";
  if (std::filesystem::exists(named, ignored)) {
    const std::string folder = readFile(named);
    if (folder.starts_with("wine-") && folder.find('/') == std::string::npos) {
      std::filesystem::remove_all(std::filesystem::temp_directory_path() / folder, ignored);
    }
  }
}

void WineServer::checkSameNetwork() {
  const std::string own = networkNamespaceOf("self");
  const std::string server = networkNamespaceOf(std::to_string(server_->pid()));
  if (!server_->running() || own.empty() || server != own) {
    throw std::runtime_error("the wineserver runs in network namespace \"" + server +
                             "\", this test in \"" + own + "\": nothing may be sent");
  }
}

std::map<std::string, std::string> WineServer::environment() const {
  // Wine reads the Linux environment and paths in the locale's encoding: UTF-8, as the
  // tests write them.
  std::map<std::string, std::string> variables{
      {"WINEPREFIX", prefix_.string()}, {"WINEDEBUG", "-all"}, {"LC_ALL", "C.UTF-8"}};
  // Wine finds its programs, its home and its server's folder through these.
  for (const char* name : {"PATH", "HOME", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) {
      variables[name] = value;
    }
  }
  return variables;
}

WineServer* wineServerOfThisProgram() {
  static const std::unique_ptr<WineServer> server = []() -> std::unique_ptr<WineServer> {
    const char* templatePrefix = std::getenv("LUPRE_WINE_TEMPLATE");
    if (templatePrefix == nullptr || *templatePrefix == '\0') {
      return nullptr;
    }
    return std::make_unique<WineServer>(templatePrefix);
  }();
  return server.get();
}

}  // namespace testing_support
