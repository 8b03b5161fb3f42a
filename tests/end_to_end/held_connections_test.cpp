// The budget of connections against the service binary: hostile clients that hold connections
// (idle, or with a request head that never ends) do not keep another client out, and what the
// budget holds stays within its memory. Clients are told apart by their addresses, several on
// loopback and IPv6 ones of a private network namespace, where this program runs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_priority.hpp"
#include "protocol/limits.hpp"
#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/process.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_server.hpp"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

const bool privateNetwork = usePrivateNetwork();

const lupre::protocol::Limits defaults;

// IPv6 addresses for clients: two /64s of one client each, and one more.
const std::vector<std::string> sharedPrefix = {"2001:db8:1::1", "2001:db8:1::2", "2001:db8:1::3"};
const std::vector<std::string> otherPrefixes = {"2001:db8:2::1", "2001:db8:3::1"};

// The descriptors the process holds open.
std::size_t openDescriptors(pid_t pid) {
  const auto descriptors =
      std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<std::size_t>(std::distance(begin(descriptors), end(descriptors)));
}

class Connection {
 public:
  Connection(const std::string& source, unsigned short port)
      : fd_(connectFrom(
            source, source.find(':') != std::string::npos ? "2001:db8:3::1" : "127.0.0.1", port)) {
    if (fd_ < 0 && (errno == EMFILE || errno == ENFILE)) {
      throw std::runtime_error("socket: out of descriptors");
    }
  }
  ~Connection() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Connection& operator=(Connection&&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes) const { return connected() && sendAll(fd_, bytes); }

  // Whether the service has closed it (an end or a reset arrived), waiting at most `wait`.
  bool closedByService(std::chrono::milliseconds wait) const {
    if (!connected()) {
      return true;
    }
    pollfd polled{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&polled, 1, static_cast<int>(wait.count())) <= 0) {
      return false;
    }
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// An idle connection sends nothing; an unfinished one a request head that never ends.
const std::string unfinishedHead = "GET /login HTTP/1.1\r\nHost: lupre\r\nX-Slow: ";

std::vector<Connection> openConnections(const std::vector<std::string>& sources, std::size_t count,
                                        unsigned short port, bool unfinished) {
  std::vector<Connection> connections;
  for (std::size_t i = 0; i < count; ++i) {
    connections.emplace_back(sources[i % sources.size()], port);
    if (unfinished) {
      connections.back().send(unfinishedHead);
    }
  }
  return connections;
}

std::size_t countClosed(const std::vector<Connection>& connections, std::size_t from,
                        std::size_t to) {
  std::size_t closed = 0;
  for (std::size_t i = from; i < to; ++i) {
    closed += connections[i].closedByService(std::chrono::milliseconds(0)) ? 1 : 0;
  }
  return closed;
}

class ConnectionBudget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const std::string& address : sharedPrefix) {
      addAddress(address);
    }
    for (const std::string& address : otherPrefixes) {
      addAddress(address);
    }
    // Enough descriptors for the test's own side of a full budget.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  static void addAddress(const std::string& address) {
    const std::string command = "ip -6 addr add " + address + "/64 dev lo nodad 2>/dev/null";
    // An address that is there already, from an earlier test of this program, fails: as good.
    [[maybe_unused]] const int status =
        std::system(command.c_str());  // NOLINT(concurrency-mt-unsafe): before any thread
  }

  void start(const ServiceSettings& settings = {}) {
    service = std::make_unique<RunningService>(work.path(), settings);
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    // What a login costs here with nobody in the way (a slow machine, Wine), the bcrypt
    // threads started: the steps below may take that long more than the second.
    const Clock::time_point began = Clock::now();
    ASSERT_EQ(service->logIn().status, 303);
    unhindered = Clock::now() - began;
  }

  // A client that behaves: logs in, adds a machine and lists it, each answered within 1 s
  // (beyond what a login takes with nobody in the way).
  void expectServedPromptly() {
    const auto timed = [this](const std::string& what, auto&& step) {
      const Clock::time_point began = Clock::now();
      step();
      EXPECT_LT(Clock::now() - began, allowance() + unhindered) << what;
    };
    timed("log in", [&] { EXPECT_EQ(service->logIn().status, 303); });
    FetchOptions withCookie;
    withCookie.headers = {service->cookieHeader()};
    timed("add", [&] {
      EXPECT_EQ(fetch(service->url("/add?name=Office+PC&mac=00-11-22-33-44-55"), withCookie).status,
                303);
    });
    timed("list", [&] {
      EXPECT_NE(fetch(service->url("/list"), withCookie).body.find("Office PC"), std::string::npos);
    });
  }

  // Under Wine every socket is the wineserver's, which slows each step while another client
  // holds hundreds (a login takes up to about 2 s then); a sanitized service on a loaded CI
  // machine runs its bcrypt several times slower. There the client must be served, but not
  // within the second: the fault is an answer that never comes while the others are held.
  static Clock::duration allowance() {
    if (wineServerOfThisProgram() != nullptr) {
      return std::chrono::seconds(5);
    }
    return LUPRE_SANITIZED ? std::chrono::seconds(3) : std::chrono::seconds(1);
  }

  TempDir work;
  std::unique_ptr<RunningService> service;
  Clock::duration unhindered{};
};

struct Hog {
  const char* description;
  std::vector<std::string> sources;
};

// One client holds its share, half idle and half with an unfinished head, and tries for more:
// the ones beyond are closed at once, its share is kept, and another client is served.
TEST_F(ConnectionBudget, OneClientBeyondItsShareKeepsNobodyOut) {
  start();
  const std::size_t share = defaults.maxConnectionsPerClient;
  for (const Hog& hog :
       {Hog{"an IPv4 address", {"127.0.0.2"}}, Hog{"addresses of one IPv6 /64", sharedPrefix}}) {
    SCOPED_TRACE(hog.description);
    std::vector<Connection> held = openConnections(hog.sources, share / 2, service->port(), false);
    std::vector<Connection> more =
        openConnections(hog.sources, share - share / 2, service->port(), true);
    std::move(more.begin(), more.end(), std::back_inserter(held));
    std::vector<Connection> beyond = openConnections(hog.sources, 16, service->port(), true);
    std::vector<Connection> idleBeyond = openConnections(hog.sources, 16, service->port(), false);
    std::move(idleBeyond.begin(), idleBeyond.end(), std::back_inserter(beyond));

    expectServedPromptly();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    for (const Connection& connection : beyond) {
      EXPECT_TRUE(connection.closedByService(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - Clock::now(), Clock::duration::zero()))));
    }
    EXPECT_EQ(countClosed(held, 0, held.size()), 0U) << "the share is the client's to keep";
  }
  EXPECT_EQ(linesHolding(service->errors(), "their client holding"), 1U) << service->errors();
}

// Many clients fill the total that a low open-file limit leaves: a new client is served at
// once, an answer in progress is sent whole, and the log has a line of each kind at most.
TEST_F(ConnectionBudget, AFullServiceMakesRoomForANewClient) {
  if (wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "Windows has no open-file limit: its total is the cap alone";
  }
  std::string machines = "{";
  // More than the kernel's buffers on both sides hold.
  for (int number = 0; number < 8'000; ++number) {
    machines += (number == 0 ? "\"pc" : ",\"pc") + std::to_string(number) + std::string(700, 'x') +
                "\":\"00:11:22:33:44:55\"";
  }
  writeFile(work / "machines.json", machines + "}\n");
  ServiceSettings settings;
  settings.openFileLimit = 256;
  start(settings);

  // A large answer that the client reads only at the end: it is being sent all along.
  Connection reader("127.0.0.1", service->port());
  const int small = 64 * 1024;
  ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(reader.send("GET /list HTTP/1.1\r\nHost: lupre\r\nConnection: close\r\n" +
                          service->cookieHeader() + "\r\n\r\n"));
  // Its answer has begun before the others come, so it is a request in progress, not a
  // connection that waits: the room is made elsewhere.
  char first[15];
  ASSERT_EQ(::recv(reader.fd(), first, sizeof first, MSG_PEEK | MSG_WAITALL),
            static_cast<ssize_t>(sizeof first));

  std::vector<std::string> sources = {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"};
  sources.insert(sources.end(), sharedPrefix.begin(), sharedPrefix.end());
  sources.insert(sources.end(), otherPrefixes.begin(), otherPrefixes.end());
  std::vector<Connection> idle = openConnections(sources, 150, service->port(), false);
  std::vector<Connection> unfinished = openConnections(sources, 150, service->port(), true);

  const Clock::time_point began = Clock::now();
  EXPECT_EQ(fetch(service->url("/login")).status, 200);
  EXPECT_LT(Clock::now() - began, allowance());
  expectServedPromptly();

  const int large = 4 << 20;
  ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
  std::string answer;
  char buffer[65536];
  for (ssize_t n = 0; (n = ::recv(reader.fd(), buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t body = answer.find("\r\n\r\n");
  const std::size_t length = answer.find("Content-Length: ");
  ASSERT_NE(body, std::string::npos);
  ASSERT_LT(length, body);
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(std::to_string(answer.size() - body - 4),
            answer.substr(length + 16, answer.find('\r', length) - length - 16))
      << "the whole list came";
  EXPECT_LE(linesHolding(service->errors(), "Accept error"), 1U) << service->errors();
  EXPECT_LE(linesHolding(service->errors(), "closed to make room"), 1U) << service->errors();
}

// Descriptors run out before the total is reached (the limit lowered under the running
// service, as files it opens would take them): accept fails, and room is made at once.
TEST_F(ConnectionBudget, OutOfDescriptorsTheServiceMakesRoomAtOnce) {
  if (wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "Windows has no open-file limit";
  }
  ServiceSettings settings;
  settings.openFileLimit = 1024;
  start(settings);
  const pid_t pid = service->startedProcessId();
  const auto held = static_cast<rlim_t>(openDescriptors(pid));
  // Room for 20 connections more, far below the total of the limit it started with.
  const rlimit lowered{held + 20, 1024};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);

  const std::vector<std::string> sources = {"127.0.1.1", "127.0.1.2", "127.0.1.3"};
  std::vector<Connection> idle = openConnections(sources, 100, service->port(), false);
  expectServedPromptly();
  const std::string log = service->errors();
  EXPECT_EQ(linesHolding(log, "http: Accept error: too many open files"), 1U) << log;
  EXPECT_EQ(linesHolding(log, "waiting connections closed to make room"), 1U) << log;
  EXPECT_EQ(linesHolding(log, "no descriptor being free"), 0U) << log;
}

// The whole total held by idle connections of many clients: the service's memory grows by at
// most 4 KiB for each, and a new client is still served.
TEST_F(ConnectionBudget, TheTotalHeldStaysWithinItsMemory) {
  if (LUPRE_SANITIZED || wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed; Wine's sockets are the "
                    "wineserver's";
  }
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  ServiceSettings settings;
  settings.openFileLimit = std::min<rlim_t>(limit.rlim_cur, 20'400);
  const std::size_t total =
      defaults.connectionTotal(*settings.openFileLimit, lupre::base::usableCpuCount() + 3);
  start(settings);
  const pid_t pid = service->startedProcessId();
  const std::size_t idle = openDescriptors(pid);
  ASSERT_EQ(fetch(service->url("/login")).status, 200);
  // The fetch's own connection is counted until the service has closed it, which may take a
  // moment: counted, it would stand for one of those below, and at the total it takes a place.
  for (const auto closed = Clock::now() + std::chrono::seconds(5);
       openDescriptors(pid) > idle && Clock::now() < closed;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::uint64_t before = residentKiB(pid);
  const std::size_t descriptorsBefore = openDescriptors(pid);

  std::vector<std::string> sources;
  for (std::size_t client = 0; client * defaults.maxConnectionsPerClient < total; ++client) {
    sources.push_back("127.0.2." + std::to_string(client + 1));
  }
  std::vector<Connection> held;
  for (std::size_t i = 0; i < total; ++i) {
    held.emplace_back(sources[i / defaults.maxConnectionsPerClient], service->port());
    ASSERT_TRUE(held.back().connected());
  }
  // Once the service holds them (accepted, each its descriptor), a new client is served and the
  // memory measured. On a loaded machine a few may still not be taken 20 s on (two of 4,096 were
  // seen so in a CI run): the count is taken as settled when it has not grown for two seconds,
  // and it must hold nearly all.
  const std::size_t holdingAll = descriptorsBefore + total;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::size_t heldNow = openDescriptors(pid);
  auto grew = Clock::now();
  while (heldNow < holdingAll && Clock::now() < deadline &&
         Clock::now() - grew < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const std::size_t counted = openDescriptors(pid); counted > heldNow) {
      heldNow = counted;
      grew = Clock::now();
    }
  }
  EXPECT_GE(heldNow, descriptorsBefore + total * 99 / 100) << "the service took them";
  EXPECT_EQ(fetch(service->url("/login")).status, 200) << "a new client is served";
  const std::uint64_t after = residentKiB(pid);
  EXPECT_LE((after - before) * 1024 / total, 4096U) << "bytes for each of " << total;
  std::cout << "service's memory for " << total << " idle connections: " << (after - before)
            << " KiB\n";
}

// Many clients, each well within its share, send large request heads, or large bodies, that
// never end: what the service holds for them stays within the bound on requests in progress
// (the requests past it are refused), a new client is served, and once they have gone a large
// request gets through again.
TEST_F(ConnectionBudget, LargeUnfinishedRequestsStayWithinTheirMemory) {
  if (LUPRE_SANITIZED || wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed; Wine's sockets are the "
                    "wineserver's";
  }
  struct Kind {
    const char* what;
    std::string sent;     // 768 KiB of a head or of a body, the request never ended
    std::string refused;  // the status line of those past the bound
    FetchOptions large;   // a whole large request of the same kind
  };
  FetchOptions largeHead;
  largeHead.headers = {"X-Large: " + std::string(900 * 1024, 'v')};
  FetchOptions largeBody;
  largeBody.method = "POST";
  largeBody.body = "password=" + std::string(900 * 1024, 'p');
  const Kind kinds[] = {
      {"heads", unfinishedHead + std::string(768 * 1024, 'x'), "HTTP/1.1 431", largeHead},
      {"bodies",
       "POST /login HTTP/1.1\r\nHost: lupre\r\nContent-Length: 10000000\r\n\r\n" +
           std::string(768 * 1024, 'x'),
       "HTTP/1.1 413", largeBody},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    start();
    ASSERT_EQ(fetch(service->url("/login")).status, 200);
    const pid_t pid = service->startedProcessId();
    const std::uint64_t before = residentKiB(pid);

    // 160 requests of 768 KiB would hold about 160 MiB unbounded, well over the bound.
    const std::vector<std::string> sources = {"127.0.3.1", "127.0.3.2", "127.0.3.3", "127.0.3.4"};
    std::vector<Connection> held = openConnections(sources, 160, service->port(), false);
    for (const Connection& connection : held) {
      connection.send(kind.sent);
    }
    expectServedPromptly();

    // The shared memory, what each connection keeps and its own state, and 16 MiB of slack for
    // the allocator's arenas (several an I/O thread); unbounded, these requests hold 160 MiB.
    const std::uint64_t bound =
        defaults.maxRequestMemory +
        held.size() * (defaults.keptBufferSize + defaults.keptRequestBytes + 4096) + (16U << 20);
    // What the refused requests freed goes back to the system within a second or so.
    std::uint64_t grown = 0;
    for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
         Clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
      grown = (residentKiB(pid) - std::min(before, residentKiB(pid))) * 1024;
      if (grown <= bound) {
        break;
      }
    }
    EXPECT_LE(grown, bound);
    std::cout << "service's memory for " << held.size() << " large unfinished " << kind.what << ": "
              << grown / 1024 << " KiB\n";
    const std::size_t refused = static_cast<std::size_t>(
        std::count_if(held.begin(), held.end(), [&](const Connection& connection) {
          char answer[12];
          return ::recv(connection.fd(), answer, sizeof answer, MSG_PEEK | MSG_DONTWAIT) ==
                     static_cast<ssize_t>(sizeof answer) &&
                 std::string(answer, sizeof answer) == kind.refused;
        }));
    EXPECT_GT(refused, 0U) << "the requests past the bound were refused";
    EXPECT_LT(refused, held.size()) << "the requests within it are kept";

    held.clear();
    long status = 0;
    // The service sees the connections go, and their memory with them, shortly.
    for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
         (status == 0 || status == 413 || status == 431) && Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      status = fetch(service->url("/login"), kind.large).status;
    }
    EXPECT_TRUE(status != 0 && status != 413 && status != 431) << status;
    service.reset();
  }
}

}  // namespace
