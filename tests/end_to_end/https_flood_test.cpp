// Hostile clients against the TLS port of the service binary: connections that send nothing,
// half a ClientHello, or a whole one and then nothing, reopened as fast as the service closes
// them, do not keep a client that behaves out, cut no answer in progress, and do not flood the
// log. Clients are told apart by their addresses on loopback, in a private network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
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

// The first flight of a TLS client, as OpenSSL's client sends it.
std::string clientHello() {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  BIO* output = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), BIO_new(BIO_s_mem()), output);
  SSL_set_tlsext_host_name(ssl.get(), "localhost");
  SSL_connect(ssl.get());  // wants to read the server's answer: the hello is written
  char* data = nullptr;
  const long size = BIO_get_mem_data(output, &data);
  return {data, static_cast<std::size_t>(size)};
}

// A connection started without waiting for it: -1 when no socket could be made.
int startConnection(const std::string& source, unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Each of `sources` holds `perSource` connections, a third of them silent, a third with half a
// ClientHello, a third with a whole one, and opens a new one of the same kind for each that the
// service closes, as fast as it can, until it ends (or a bound on the reopened ones is met).
class Flood {
 public:
  Flood(unsigned short port, std::vector<std::string> sources, std::size_t perSource)
      : port_(port), sources_(std::move(sources)), hello_(clientHello()) {
    held_.resize(sources_.size() * perSource);
    for (std::size_t i = 0; i < held_.size(); ++i) {
      held_[i].source = i % sources_.size();
      held_[i].kind = (i / sources_.size()) % 3;
      open(held_[i]);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (const Held& held : held_) {
      if (held.fd >= 0) {
        ::close(held.fd);
      }
    }
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  std::size_t reopened() const { return reopened_; }
  // Whether its first burst is over: each of its places has had a connection taken (which
  // overflows the system's queue of connections to accept at first, so that attempts are
  // repeated a second later), and answered, where it sent a whole ClientHello (the service's
  // first handshakes for all of them at once).
  bool settled() const { return settled_ == held_.size(); }

 private:
  struct Held {
    int fd = -1;
    std::size_t source = 0;
    std::size_t kind = 0;    // 0 silent, 1 half a ClientHello, 2 a whole one
    bool connected = false;  // this connection's connect has completed
    bool settled = false;    // see Flood::settled
  };

  void open(Held& held) {
    held.fd = startConnection(sources_[held.source], port_);
    held.connected = false;
  }

  void settle(Held& held) {
    if (!held.settled) {
      held.settled = true;
      ++settled_;
    }
  }

  void reopen(Held& held) {
    settle(held);
    ::close(held.fd);
    open(held);
    ++reopened_;
  }

  void run() {
    // A hostile client on the network spends its own CPU, not the service's: on this shared
    // machine, the flood yields to the service, and so the test measures the service.
    lupre::base::lowerThisThreadPriority(19);
    constexpr std::size_t mostReopened = 2'000'000;
    std::vector<pollfd> polled(held_.size());
    char scratch[16384];
    while (!stop_ && reopened_ < mostReopened) {
      for (std::size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].fd < 0) {
          open(held_[i]);  // out of descriptors a moment ago
        }
        polled[i] = {held_[i].fd,
                     static_cast<short>(POLLIN | POLLRDHUP | (held_[i].connected ? 0 : POLLOUT)),
                     0};
      }
      if (::poll(polled.data(), polled.size(), 20) <= 0) {
        continue;
      }
      for (std::size_t i = 0; i < held_.size(); ++i) {
        Held& held = held_[i];
        const short events = polled[i].revents;
        if (events == 0 || held.fd < 0) {
          continue;
        }
        if ((events & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) {
          // Whatever the service says (its ServerHello) is read and dropped; its end ends it.
          const ssize_t n = ::recv(held.fd, scratch, sizeof scratch, 0);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            reopen(held);
            continue;
          }
          if (n > 0) {
            settle(held);
          }
        }
        if (!held.connected && (events & POLLOUT) != 0) {
          held.connected = true;
          if (held.kind != 2) {
            settle(held);
          }
          const std::size_t size = held.kind == 1 ? hello_.size() / 2 : hello_.size();
          if (held.kind != 0 && ::send(held.fd, hello_.data(), size, MSG_NOSIGNAL) < 0) {
            reopen(held);
          }
        }
      }
    }
  }

  const unsigned short port_;
  const std::vector<std::string> sources_;
  const std::string hello_;
  std::vector<Held> held_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::atomic<std::size_t> settled_{0};
  std::thread thread_;
};

std::vector<std::string> addresses(const std::string& prefix, std::size_t count) {
  std::vector<std::string> all;
  for (std::size_t i = 1; i <= count; ++i) {
    all.push_back(prefix + std::to_string(i));
  }
  return all;
}

class HttpsFlood : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Enough descriptors for the test's own side of twenty clients' shares.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  // Under Wine every socket is the wineserver's, which slows each step while others hold
  // thousands; a sanitized service on a loaded machine runs its bcrypt several times slower.
  static Clock::duration allowance() {
    if (wineServerOfThisProgram() != nullptr) {
      return std::chrono::seconds(5);
    }
    return LUPRE_SANITIZED ? std::chrono::seconds(3) : std::chrono::seconds(1);
  }

  TempDir work;
};

struct Pressure {
  const char* description;
  std::size_t sources;
  std::uint64_t openFileLimit;
};

// A client that behaves logs in (HTTP/2), adds and lists (HTTP/1.1) in each of 20 tries, every
// step within the second, while another reads a large answer slowly, alternately over HTTP/1.1
// and HTTP/2, and gets it whole each time; the log holds a line or two of the flood.
TEST_F(HttpsFlood, AClientThatBehavesIsServedAndNoAnswerIsCut) {
  // The open-file limit of Windows is not the service's to set: its total is the cap alone.
  const bool wine = wineServerOfThisProgram() != nullptr;
  const std::size_t threads = lupre::base::usableCpuCount() + 3;
  const std::uint64_t fullBudget = defaults.reservedFiles +
                                   defaults.reservedFilesPerThread * threads +
                                   (1 + defaults.filesPerConnection) * defaults.maxConnections;
  std::vector<Pressure> table = {{"20 clients, the full budget", 20, fullBudget}};
  if (!wine) {
    table.insert(table.begin(),
                 {{"2 clients, 1,024 files", 2, 1024}, {"20 clients, 1,024 files", 20, 1024}});
  }
  std::string machines = "{";
  for (int number = 0; number < 2'000; ++number) {
    machines += (number == 0 ? "\"pc" : ",\"pc") + std::to_string(number) + std::string(500, 'x') +
                "\":\"00:11:22:33:44:55\"";
  }
  writeFile(work / "machines.json", machines + "}\n");

  for (const Pressure& pressure : table) {
    SCOPED_TRACE(pressure.description);
    ServiceSettings settings;
    settings.tls = true;
    settings.openFileLimit = pressure.openFileLimit;
    RunningService service(work.path(), settings);
    ASSERT_TRUE(service.waitUntilServing()) << service.errors();
    // What a login costs here with nobody in the way (its bcrypt, on a machine that other tests
    // load too): the slowest of three.
    Clock::time_point began;
    Clock::duration unhindered{};
    for (int login = 0; login < 3; ++login) {
      began = Clock::now();
      ASSERT_EQ(service.logIn().status, 303);
      unhindered = std::max(unhindered, Clock::now() - began);
    }
    FetchOptions fourth;
    fourth.source = "127.0.0.4";
    fourth.headers = {service.cookieHeader()};
    const std::string whole = fetch(service.url("/list"), fourth).body;
    ASSERT_GT(whole.size(), 1'000'000U);

    Flood flood(service.port(), addresses("127.0.5.", pressure.sources),
                defaults.maxConnectionsPerClient);
    // The flood has filled the total and its first burst is over: the service closes its
    // connections, which it reopens.
    for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
         (flood.reopened() < 1000 || !flood.settled()) && Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    }
    ASSERT_GE(flood.reopened(), 1000U) << service.errors();
    ASSERT_TRUE(flood.settled());

    // Read at about a quarter of a second each, so that each is in progress for a while.
    std::atomic<bool> tries{true};
    std::thread reader([&] {
      fourth.maxReceiveSpeed = static_cast<long>(whole.size()) * 4;
      for (int round = 0; tries && round < 40; ++round) {
        fourth.http2 = round % 2 == 1;
        try {
          // The other client adds machines meanwhile, named to come first.
          const Reply reply = fetch(service.url("/list"), fourth);
          EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()))
              << "round " << round;
          EXPECT_TRUE(reply.body.ends_with(whole.substr(1))) << "round " << round;
        } catch (const std::exception& failure) {
          ADD_FAILURE() << "round " << round << ": " << failure.what();
        }
      }
    });
    // Under Wine the wineserver serves every socket call of the flood and the service, so that
    // each try takes seconds: five of them there keep the test within a minute.
    const int attempts = wine ? 5 : 20;
    int served = 0;
    Clock::duration slowest{};
    for (int attempt = 0; attempt < attempts; ++attempt) {
      // One step: true when it went as a client expects, within the time allowed.
      const auto step = [&](const char* what, auto&& run) {
        began = Clock::now();
        bool right = false;
        try {
          right = run();
        } catch (const std::exception& failure) {
          ADD_FAILURE() << what << " in try " << attempt << ": " << failure.what();
          return false;
        }
        EXPECT_TRUE(right) << what << " in try " << attempt;
        const Clock::duration took = Clock::now() - began;
        slowest = std::max(slowest, took);
        const bool prompt = took < allowance() + unhindered;
        EXPECT_TRUE(prompt) << what << " in try " << attempt << " took "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";
        return right && prompt;
      };
      const std::string name = "Office PC " + std::to_string(attempt);
      FetchOptions withCookie;
      const bool all =
          step("log in", [&] { return service.logIn().status == 303; }) &&
          step("add",
               [&] {
                 withCookie.headers = {service.cookieHeader()};
                 return fetch(service.url("/add?name=" + formEncoded(name) +
                                          "&mac=00-11-22-33-44-55"),
                              withCookie)
                            .status == 303;
               }) &&
          step("list", [&] {
            return fetch(service.url("/list"), withCookie).body.find(name) != std::string::npos;
          });
      served += all ? 1 : 0;
    }
    tries = false;
    reader.join();
    EXPECT_EQ(served, attempts);
    std::cout << pressure.description << ": " << served << " of " << attempts
              << " tries served, the slowest step in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms, "
              << flood.reopened() << " connections reopened by the flood\n";
    const std::string log = service.errors();
    EXPECT_LE(linesHolding(log, "TLS handshake error"), 1U) << log;
    // Besides a line for each of the behaving client's own logins, the flood leaves a few.
    EXPECT_LE(linesHolding(log, "\n") - linesHolding(log, " logged in\n"), 10U) << log;
  }
}

// Connections that end before their handshake are counted, not each logged: the first one
// gives a line at once, the next ones one a minute at most.
TEST_F(HttpsFlood, ConnectionsThatEndBeforeTheirHandshakeGiveAFewLines) {
  ServiceSettings settings;
  settings.tls = true;
  RunningService service(work.path(), settings);
  ASSERT_TRUE(service.waitUntilServing()) << service.errors();
  // The check for the port has made the first line.
  for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
       linesHolding(service.errors(), "TLS handshake error") == 0 && Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
  }
  const std::size_t before = linesHolding(service.errors(), "\n");
  const std::vector<std::string> sources = addresses("127.0.6.", 4);
  constexpr std::size_t count = 10'000;
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = connectLoopback(service.port(), sources[i % sources.size()]);
    ASSERT_GE(fd, 0) << "connection " << i;
    ::close(fd);
  }
  // The last ones have been taken once a request from each address, after them, is answered.
  for (const std::string& source : sources) {
    FetchOptions fromThere;
    fromThere.source = source;
    EXPECT_EQ(fetch(service.url("/login"), fromThere).status, 200);
  }
  const std::string log = service.errors();
  // The check for the port, before them, had the first line: none came since.
  EXPECT_EQ(linesHolding(log, "TLS handshake error from"), 1U) << log;
  EXPECT_EQ(linesHolding(log, ": EOF (1 since the last such line)"), 1U) << log;
  EXPECT_LE(linesHolding(log, "\n") - before, 1U) << log;
}

}  // namespace
