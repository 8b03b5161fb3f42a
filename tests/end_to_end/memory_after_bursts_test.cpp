// Memory that bursts of hostile or merely large HTTP/1.1 input make the service take must go
// back to the system soon after: a small box cannot spare what a burst once needed. The service
// binary runs on loopback; after each burst its resident size (VmRSS) must come back within
// 16 MiB of where it started, within 5 s.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/client.hpp"
#include "support/process.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr std::uint64_t slackKiB = 16 * 1024;
constexpr auto settleTime = 5s;

// Runs `task(i)` for i in [0, count) on `parallel` threads.
void inParallel(int count, int parallel, const std::function<void(int)>& task) {
  std::vector<std::thread> threads;
  for (int t = 0; t < parallel; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < count; i += parallel) {
        task(i);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

// Reads one whole answer (head and Content-Length bytes of body) from a kept-alive connection.
void readAnswer(int fd) {
  std::string answer;
  char buffer[65536];
  for (;;) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::size_t field = answer.find("Content-Length: ");
      const std::size_t length =
          field < end ? std::stoul(answer.substr(field + 16)) : std::size_t{0};
      if (answer.size() >= end + 4 + length) {
        return;
      }
    }
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) <= 0) {
      return;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

class ServiceMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LUPRE_SANITIZED) {
      GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
    }
    service = std::make_unique<RunningService>(work.path(), ServiceSettings{.tls = tls()});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    port = service->port();
    if (tls()) {
      ASSERT_EQ(fetch(service->url("/login")).status, 200);
    } else {
      rawExchange(port, "GET /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 2s);
    }
    start = residentKiB(service->startedProcessId());
  }

  virtual bool tls() const { return false; }

  // Runs a burst, then gives the service settleTime to come back near its start.
  void expectGivenBack(const std::string& name, const std::function<void()>& burst) {
    burst();
    const std::uint64_t peak = residentKiB(service->startedProcessId());
    const auto deadline = std::chrono::steady_clock::now() + settleTime;
    std::uint64_t now = peak;
    while (now > start + slackKiB && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      now = residentKiB(service->startedProcessId());
    }
    std::cout << name << ": start " << start / 1024 << " MiB, after burst " << peak / 1024
              << " MiB, settled " << now / 1024 << " MiB\n";
    EXPECT_LE(now, start + slackKiB) << name;
    EXPECT_TRUE(service->running()) << name << "\n" << service->errors();
  }

  TempDir work;
  unsigned short port = 0;
  std::unique_ptr<RunningService> service;
  std::uint64_t start = 0;
};

TEST_F(ServiceMemoryTest, HostileInputsLeaveNothingBehind) {
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      "GET /login HTTP/1.1\r\nBad Header\r\n\r\n",
      "GET /login HTTP/1.1\r\n\r\n",
      "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      "POST /login HTTP/1.1\r\nHost: x\r\nExpect: magic\r\nContent-Length: 1\r\n\r\nx",
      "GET /login HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 1000, 'a'),
  };
  expectGivenBack("20,000 refused requests", [&] {
    inParallel(20000, 64, [&](int i) { rawExchange(port, cases[i % std::size(cases)], 5s); });
  });
}

TEST_F(ServiceMemoryTest, LargeHeadersOnKeptConnectionsAreGivenBack) {
  const std::string request =
      "GET /login HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(900 * 1024, 'a') + "\r\n\r\n";
  std::vector<int> connections(64, -1);
  expectGivenBack("64 requests with 900 KiB headers, connections kept", [&] {
    inParallel(64, 64, [&](int i) {
      connections[i] = connectLoopback(port);
      sendAll(connections[i], request);
      readAnswer(connections[i]);
    });
  });
  for (const int fd : connections) {
    ::close(fd);
  }
}

TEST_F(ServiceMemoryTest, ManyConnectionsClosedAreGivenBack) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 6100) {
    GTEST_SKIP() << "6,000 connections need more descriptors than this process may have";
  }
  expectGivenBack("6,000 connections closed", [&] {
    std::vector<int> connections(6000, -1);
    inParallel(6000, 32, [&](int i) {
      connections[i] = connectLoopback(port);
      sendAll(connections[i],
              "GET /login HTTP/1.1\r\nHost: x\r\nX-Part: " + std::string(2000, 'a'));
    });
    rawExchange(port, "GET /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5s);
    for (const int fd : connections) {
      ::close(fd);
    }
  });
}

TEST_F(ServiceMemoryTest, EndlessChunkLinesAndTrailersAreCutShort) {
  const std::string head = "POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string endless[] = {head + "1;ext=", head + "0\r\nX-Trailer: "};
  for (const std::string& start : endless) {
    expectGivenBack(start.substr(head.size(), 6), [&] {
      inParallel(8, 8, [&](int) {
        const int fd = connectLoopback(port);
        sendAll(fd, start);
        const std::string piece(1 << 20, 'a');
        for (int i = 0; i < 32; ++i) {  // 32 MiB at most
          sendAll(fd, piece);
        }
        ::close(fd);
      });
    });
  }
}

// The same for the service over TLS.
class TlsServiceMemoryTest : public ServiceMemoryTest {
 protected:
  bool tls() const override { return true; }
};

// The first flight of a real TLS client (its ClientHello), made once: sent as it is, it takes
// the service into the handshake's key exchange.
std::string clientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_connect_state(ssl);
  SSL_do_handshake(ssl);
  std::string hello(static_cast<std::size_t>(BIO_pending(out)), '\0');
  BIO_read(out, hello.data(), static_cast<int>(hello.size()));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

// Sends `bytes`, reads what comes back for a moment (the service's flight, or its alert), and
// closes.
void sendAndClose(unsigned short port, const std::string& bytes) {
  const int fd = connectLoopback(port);
  if (fd < 0) {
    return;
  }
  sendAll(fd, bytes);
  pollfd waiting{fd, POLLIN, 0};
  char buffer[16384];
  while (::poll(&waiting, 1, 200) > 0 && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
  ::close(fd);
}

// Malformed records and handshakes, before the handshake, inside it, and after the service's
// first flight; the figure: 17 MiB stayed after 2,000 of them.
TEST_F(TlsServiceMemoryTest, MalformedTlsRecordsAndHandshakesLeaveNothingBehind) {
  const std::string hello = clientHello();
  const std::string junk(16384, '\x5a');
  // Records of 16,384 bytes whose handshake message announces 60,000.
  std::string largeHello = std::string("\x16\x03\x01\x40\x00\x01\x00\xea\x60", 9) + junk.substr(4);
  for (int i = 0; i < 3; ++i) {
    largeHello += std::string("\x16\x03\x01\x40\x00", 5) + junk;
  }
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      std::string("\x16\x03\x01\x40\x00", 5) + junk,  // a record of junk
      std::string("\x16\x03\x01\x00\x30\x01\x00\x00\x2c", 9) + junk.substr(0, 44),  // a bad hello
      hello.substr(0, hello.size() / 2),                                            // cut short
      hello,                                                                        // then silence
      hello + std::string("\x17\x03\x03\x40\x00", 5) + junk,   // then junk data
      hello + std::string("\x15\x03\x03\x00\x02\x02\x28", 7),  // then an alert
      largeHello,  // a hello of 60,000 bytes of junk, which OpenSSL gathers before parsing
  };
  expectGivenBack("2,000 malformed TLS connections", [&] {
    inParallel(2000, 128, [&](int i) { sendAndClose(port, cases[i % std::size(cases)]); });
  });
}

}  // namespace
