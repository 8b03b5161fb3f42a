// A request for a public file with a huge list of tiny ranges costs the client one header,
// while an answer built from it can cost the service many megabytes per connection, held as
// long as the client does not read. Here a bounded number of loopback clients send such a
// request and never read; the service's resident memory must stay flat meanwhile.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace testing_support;

constexpr int clientCount = 20;
constexpr int rangeCount = 190000;                 // about 760 KB of Range, under the header limit
constexpr std::size_t fileSize = 2 * 1024 * 1024;  // more than the ranges add up to
// Each client's request header of 760 KB sits in its connection's buffers, a few copies of it
// at most; an answer with a part per range would be some 70 MB per client.
constexpr std::uint64_t allowedGrowthKiB = clientCount * 8 * 1024;

// VmRSS of a process, in KiB; 0 when it cannot be read.
std::uint64_t residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::stoull(line.substr(6));
    }
  }
  return 0;
}

std::string rangeRequest() {
  std::string request = "GET /static/big.css HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0";
  for (int i = 1; i < rangeCount; ++i) {
    request += ",0-0";
  }
  request += "\r\n\r\n";
  return request;
}

bool sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits until the answer has begun to arrive, without reading it.
bool answerBegan(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 20000) == 1 && (ready.revents & POLLIN) != 0;
}

TEST(StaticRangeMemory, ClientsThatNeverReadManyRangesCostNoMemory) {
  TempDir work;
  std::filesystem::create_directories(work / "static");
  writeFile(work / "static" / "big.css", std::string(fileSize, 'x'));
  const unsigned short port = freePort();
  Process service(serviceBinary(), {},
                  {{"HTTP_PORT", std::to_string(port)},
                   {"HTTP_TLS", "false"},
                   {"LUPRE_PASSWORD", "correct horse"}},
                  work.path());
  ASSERT_TRUE(waitForPort(port)) << service.errors();
  const std::uint64_t before = residentKiB(service.pid());
  ASSERT_GT(before, 0u);

  const std::string request = rangeRequest();
  std::vector<int> clients;
  for (int i = 0; i < clientCount; ++i) {
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    // A small receive window, so that the service soon has to hold what it has not sent.
    const int window = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(sendAll(fd, request));
  }
  for (const int fd : clients) {
    EXPECT_TRUE(answerBegan(fd));
  }
  const std::uint64_t during = residentKiB(service.pid());
  for (const int fd : clients) {
    ::close(fd);
  }
  EXPECT_LT(during, before + allowedGrowthKiB)
      << "resident memory went from " << before << " KiB to " << during << " KiB";
}

}  // namespace
