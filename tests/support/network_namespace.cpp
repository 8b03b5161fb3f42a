/*
 * Gives a test program a network of its own, in which it can add interfaces, drop the default
 * route and capture UDP datagrams without touching the machine's. `usePrivateNetwork` registers an
 * environment that gtest sets up before the first test; it moves the thread into a new namespace
 * and configures it with the `ip` tool. The later helpers run `ip` as well, and as child processes
 * inherit the namespace, they change just this private network. They therefore rely on that setup
 * having succeeded.
 */
#include "support/network_namespace.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "base/os_error.hpp"

using namespace lupre;

extern char** environ;

namespace testing_support {

namespace {

// Runs `ip` with these arguments; the text of what went wrong, or nullopt.
std::optional<std::string> runIp(std::vector<std::string> arguments) {
  std::string command = "ip";
  // The array points into `command` and into this function's own copies of the arguments, which
  // must not be changed or moved until the child has been spawned.
  std::vector<char*> argv{command.data()};
  for (auto& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  // `posix_spawnp` returns the error number itself and does not report through `errno`.
  if (const int error = ::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ)) {
    return "cannot run ip: " + base::describeErrno(error);
  }
  int status = 0;
  // A signal may interrupt the wait; giving up then would leave the child unreaped and its result
  // unknown.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return "waitpid: " + base::describeErrno(errno);
    }
  }
  // Death by a signal counts as failure too, as there is no exit status to read in that case.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string described = "ip";
    for (const auto& argument : arguments) {
      described += " " + argument;
    }
    return described + " failed";
  }
  return std::nullopt;
}

// Linux lists one directory per thread of the process here, so a program with just its main thread
// gives 1.
std::size_t countThreads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A namespace belongs to the thread that makes it; threads that exist already would stay
    // on the machine's own network.
    const std::size_t threads = countThreads();
    ASSERT_EQ(threads, 1u) << "the test program runs " << threads
                           << " threads before its private network is made";
    if (::unshare(CLONE_NEWNET) != 0) {
      // Saved at once, since building the message below may overwrite `errno`.
      const int error = errno;
      // ctest recognises the "[  SKIPPED ]" marker; gtest prints the message of a skip here.
      GTEST_SKIP() << "[  SKIPPED ] every test of this program: no private network namespace ("
                   << base::describeErrno(error) << "); these tests need root";
    }
    // The order matters. A new namespace starts with even loopback down; the veth pair must exist
    // before it gets an address, and the interface must be up before a route can use it. Both ends
    // are raised because a veth end has no carrier while its peer is down.
    const std::vector<std::vector<std::string>> steps = {
        {"link", "set", "lo", "up"},
        {"link", "add", privateInterface, "type", "veth", "peer", "name", "lupre1"},
        {"address", "add", std::string(privateAddress) + "/24", "dev", privateInterface},
        {"link", "set", privateInterface, "up"},
        {"link", "set", "lupre1", "up"},
        {"route", "add", "default", "dev", privateInterface},
    };
    for (const auto& step : steps) {
      const auto failure = runIp(step);
      ASSERT_FALSE(failure) << *failure;
    }
  }
};

}  // namespace

bool usePrivateNetwork() {
  // A function-local static is initialised once, so repeated calls do not register a second
  // environment. gtest takes ownership of the object and deletes it. The call has to come before
  // the tests are started, or the setup does not run.
  static const bool registered =
      ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment) != nullptr;
  return registered;
}

WithoutDefaultRoute::WithoutDefaultRoute() {
  // If this throws, the object was never constructed and its destructor does not run, so no route
  // is added back.
  if (const auto failure = runIp({"route", "del", "default"})) {
    throw std::runtime_error(*failure);
  }
}

WithoutDefaultRoute::~WithoutDefaultRoute() {
  // The result is dropped, because a destructor must not throw.
  runIp({"route", "add", "default", "dev", privateInterface});
}

// Linux limits interface names to 15 characters and the peer adds 4, so `name` may have at most
// 11: "lan0" gives "lan0peer". Raising both ends brings up the link, and the prefix of the address
// gives the namespace a route to that subnet.
void addPrivateSubnet(const std::string& name, const std::string& addressWithPrefix) {
  const std::string peer = name + "peer";
  const std::vector<std::vector<std::string>> steps = {
      {"link", "add", name, "type", "veth", "peer", "name", peer},
      {"address", "add", addressWithPrefix, "dev", name},
      {"link", "set", name, "up"},
      {"link", "set", peer, "up"},
  };
  for (const auto& step : steps) {
    if (const auto failure = runIp(step)) {
      throw std::runtime_error(*failure);
    }
  }
}

DatagramCapture::DatagramCapture(unsigned short port, const std::string& address) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "socket");
  }
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // `close` may change `errno`, so it is kept first. The socket is closed by hand because the
    // destructor does not run when a constructor throws.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(),
                            "bind " + address + ":" + std::to_string(port));
  }
}

DatagramCapture::~DatagramCapture() {
  ::close(fd_);
}

// Waits as `receive` does, but drops the sender's address.
std::optional<std::string> DatagramCapture::next(std::chrono::milliseconds timeout) {
  std::optional<Datagram> datagram = receive(timeout);
  if (!datagram) {
    return std::nullopt;
  }
  return std::move(datagram->bytes);
}

std::optional<Datagram> DatagramCapture::receive(std::chrono::milliseconds timeout) {
  pollfd readable{fd_, POLLIN, 0};
  int ready = 0;
  do {
    // A wait cut short by a signal starts over with the full timeout, so the total can exceed
    // `timeout`. A negative value waits without limit.
    ready = ::poll(&readable, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // Besides a timeout, a failed `poll` also ends here as "nothing came"; a failed read further
  // down throws instead.
  if (ready <= 0) {
    return std::nullopt;
  }
  // Larger than any UDP datagram, so that nothing is cut off.
  Datagram datagram{std::string(65536, '\0'), {}};
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  const ssize_t length = ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), 0,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (length < 0) {
    throw std::system_error(errno, std::generic_category(), "recv");
  }
  // Cuts the buffer to what arrived. An empty datagram gives empty `bytes`, which differs from the
  // nullopt of a timeout.
  datagram.bytes.resize(static_cast<std::size_t>(length));
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
  datagram.source = text;
  return datagram;
}

}  // namespace testing_support
