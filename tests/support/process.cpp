#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace testing_support {

Process::Process(const std::vector<std::string>& command,
                 const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& workingDirectory,
                 std::optional<std::uint64_t> openFileLimit) {
  std::vector<std::string> argv = command;
  std::vector<std::string> envp;
  for (const auto& [name, value] : environment) {
    envp.push_back(name + "=" + value);
  }
  // Made before the fork, so that the test can read them from the first moment on.
  const int out =
      ::open((logs_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err =
      ::open((logs_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || err < 0) {
    throw std::system_error(errno, std::generic_category(), "open the child's output files");
  }

  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  if (pid_ == 0) {
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (auto& e : envp)
      env.push_back(e.data());
    env.push_back(nullptr);
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        ::chdir(workingDirectory.c_str()) != 0) {
      ::_exit(127);
    }
    // The child starts with the default reaction to every signal and none blocked. Between
    // fork and exec the child has one thread.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe)
    if (openFileLimit) {
      const rlimit limit{*openFileLimit, *openFileLimit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ::_exit(127);
      }
    }
    ::execvpe(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

Process::~Process() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
}

void Process::signal(int number) const {
  if (!status_) {
    ::kill(pid_, number);
  }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool Process::running() {
  return !wait(std::chrono::milliseconds(0));
}

std::string Process::output() const {
  return readFile(logs_ / "stdout");
}

std::string Process::errors() const {
  return readFile(logs_ / "stderr");
}

namespace {

// Ports below the kernel's ephemeral range (32768 and up), which no connect or bind(0) hands
// out, so no client connection of another test can take one before its service binds it.
constexpr unsigned short firstTestPort = 10000;
constexpr unsigned short testPorts = 22000;

// Whether this process now holds the lock of `port`, shared by every test program: a port
// that another running test holds is skipped. The lock lives until the process ends.
bool lockForThisProcess(unsigned short port) {
  // Empty files, kept: removing one could part two programs that opened it at once.
  const std::string folder = "/tmp/lupre-test-ports-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0777);
  const std::string path = folder + "/" + std::to_string(port);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;
}

bool canBind(unsigned short port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

// Test programs run side by side and each picks ports for the services it starts: a port that
// the kernel picked for one (bind to port 0) could be picked again for another, or taken as a
// client connection's own port, before the first service bound it. So each port is locked by
// the program that picked it, from a range that the kernel never picks itself.
unsigned short freePort() {
  static std::mutex picking;
  static unsigned next = static_cast<unsigned>(::getpid()) * 7919U;
  const std::lock_guard hold(picking);
  for (unsigned tried = 0; tried < testPorts; ++tried) {
    const auto port = static_cast<unsigned short>(firstTestPort + next++ % testPorts);
    if (lockForThisProcess(port) && canBind(port)) {
      return port;
    }
  }
  throw std::runtime_error("no free port for a test service");
}

int connectLoopback(unsigned short port, const std::string& source) {
  return connectFrom(source == "127.0.0.1" ? "" : source, "127.0.0.1", port);
}

namespace {

// `address`:port as a socket address of its family; false when it is no IP address.
bool socketAddress(const std::string& address, unsigned short port, sockaddr_storage& into,
                   socklen_t& size) {
  into = {};
  if (address.find(':') != std::string::npos) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(into);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    size = sizeof(sockaddr_in6);
    return ::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1;
  }
  auto& v4 = reinterpret_cast<sockaddr_in&>(into);
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  size = sizeof(sockaddr_in);
  return ::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1;
}

}  // namespace

int connectFrom(const std::string& source, const std::string& toAddress, unsigned short port) {
  sockaddr_storage to{};
  socklen_t size = 0;
  if (!socketAddress(toAddress, port, to, size)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  const auto failed = [fd](int failure) {
    ::close(fd);
    errno = failure;
    return -1;
  };
  if (!source.empty()) {
    sockaddr_storage from{};
    socklen_t fromSize = 0;
    if (!socketAddress(source, 0, from, fromSize) || from.ss_family != to.ss_family) {
      return failed(EINVAL);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), fromSize) != 0) {
      return failed(errno);
    }
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), size) != 0) {
    return failed(errno);
  }
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t linesHolding(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::uint64_t residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stoull(line.substr(6));
    }
  }
  return 0;
}

}  // namespace testing_support
