// The static route of the real service binary, spoken to over the wire: no session needed,
// types, conditional and range requests over HTTP/1.1 and HTTP/2, and request targets that try
// to leave the static directory, and range requests meant to cost the service memory. Nothing
// here wakes a machine, so it uses loopback only.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace testing_support;

const std::string stylesheet = "body { color: green; }\n";
const std::string secret = "{\"nas\":\"00:11:22:33:44:55\"}\n";

class StaticServiceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(work / "static" / "css");
    writeFile(work / "static" / "css" / "bootstrap.min.css", stylesheet);
    // What must never come out through the static route: a file beside the static directory.
    writeFile(work / "machines.json", secret);
    service = std::make_unique<RunningService>(work.path(), ServiceSettings{.tls = tls()});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
  }

  bool tls() const { return GetParam(); }
  Reply get(const std::string& path, std::vector<std::string> headers = {}) const {
    FetchOptions options;
    options.http2 = tls();
    options.headers = std::move(headers);
    return fetch(service->url(path), options);
  }

  TempDir work;
  std::unique_ptr<RunningService> service;
};

TEST_P(StaticServiceTest, ServesFilesWithoutASessionWithTypeDateAndConditions) {
  const Reply file = get("/static/css/bootstrap.min.css");
  EXPECT_EQ(file.httpVersion, tls() ? 20 : 11);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, stylesheet);
  EXPECT_EQ(file.header("Content-Type"), "text/css; charset=utf-8");
  const std::string modified = file.header("Last-Modified");
  ASSERT_FALSE(modified.empty());

  const Reply unchanged = get("/static/css/bootstrap.min.css", {"If-Modified-Since: " + modified});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_TRUE(unchanged.body.empty());

  const Reply range = get("/static/css/bootstrap.min.css", {"Range: bytes=5-9"});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, stylesheet.substr(5, 5));
  EXPECT_EQ(range.header("Content-Range"), "bytes 5-9/" + std::to_string(stylesheet.size()));

  const Reply missing = get("/static/css/none.css");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");

  const Reply subtree = get("/static");
  EXPECT_EQ(subtree.status, 301);
  EXPECT_EQ(subtree.header("Location"), "/static/");
}

INSTANTIATE_TEST_SUITE_P(Transports, StaticServiceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http2" : "Http11"; });

// Request targets exactly as an attacker would send them (curl would tidy them first).
TEST(StaticServiceTraversal, NoTargetReachesAFileOutsideTheStaticDirectory) {
  TempDir work;
  std::filesystem::create_directories(work / "static");
  writeFile(work / "static" / "index.html", "<p>static</p>\n");
  writeFile(work / "machines.json", secret);
  RunningService service(work.path());
  ASSERT_TRUE(service.waitUntilServing()) << service.errors();
  for (const char* target :
       {"/static/../machines.json", "/static/%2e%2e/machines.json", "/static/..%2fmachines.json",
        "/static/%2e%2e%2fmachines.json", "/static/..\\machines.json",
        "/static/%5c..%5cmachines.json", "/static//../machines.json",
        "/static/./../../machines.json", "/static/%00/../machines.json",
        "/static/..%00/machines.json", "//static/../machines.json"}) {
    const std::string answer =
        rawExchange(service.port(), std::string("GET ") + target +
                                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(answer.empty()) << target;
    EXPECT_EQ(answer.find("00:11:22:33:44:55"), std::string::npos) << target << "\n" << answer;
  }
}

// Names that Windows would read as another file than the one named: without the trailing dot
// or blank, the main data stream, the path through a backslash, a drive, a device. None of
// them is there, on any system; on Linux no such file exists in the first place.
TEST(StaticServiceNames, NamesWindowsReadsAsAnotherFileAreNotThere) {
  TempDir work;
  std::filesystem::create_directories(work / "static" / "sub");
  writeFile(work / "static" / "secret.txt", "reached\n");
  writeFile(work / "static" / "sub" / "a.txt", "reached\n");
  RunningService service(work.path());
  ASSERT_TRUE(service.waitUntilServing()) << service.errors();
  const auto answer = [&](const std::string& target) {
    return rawExchange(service.port(),
                       "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  };
  ASSERT_TRUE(answer("/static/secret.txt").ends_with("\r\n\r\nreached\n"));
  for (const char* target :
       {"/static/secret.txt.", "/static/secret.txt%20", "/static/secret.txt.%20.",
        "/static/secret.txt::$DATA", "/static/secret.txt:%3a$DATA", "/static/secret.txt:alt",
        "/static/sub%5ca.txt", "/static/sub%5C..%5Csecret.txt", "/static/C:/Windows/win.ini",
        "/static/c:secret.txt", "/static/CON", "/static/nul", "/static/aux.txt", "/static/COM1",
        "/static/lpt9.css", "/static/con%20.txt", "/static/sub/PRN"}) {
    const std::string reply = answer(target);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 ")) << target << "\n" << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n404 page not found\n")) << target << "\n" << reply;
  }
}

// A request for a public file with a huge list of tiny ranges costs the client one header,
// while an answer built from it can cost the service many megabytes per connection, held as
// long as the client does not read. Here a bounded number of loopback clients send such a
// request and never read; the service's resident memory must stay flat meanwhile.
constexpr int clientCount = 20;
constexpr int rangeCount = 190000;                 // about 760 KB of Range, under the header limit
constexpr std::size_t fileSize = 2 * 1024 * 1024;  // more than the ranges add up to
// Each client's request header of 760 KB sits in its connection's buffers, a copy or two of it
// (1.5 MB per client measured, 3 MB under AddressSanitizer); an answer with a part per range
// was some 70 MB per client.
constexpr std::uint64_t allowedGrowthKiB = clientCount * 4 * 1024;

std::string rangeRequest() {
  std::string request = "GET /static/big.css HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0";
  for (int i = 1; i < rangeCount; ++i) {
    request += ",0-0";
  }
  request += "\r\n\r\n";
  return request;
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
  RunningService service(work.path());
  ASSERT_TRUE(service.waitUntilServing()) << service.errors();
  const unsigned short port = service.port();
  const std::uint64_t before = residentKiB(service.startedProcessId());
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
  const std::uint64_t during = residentKiB(service.startedProcessId());
  for (const int fd : clients) {
    ::close(fd);
  }
  EXPECT_LT(during, before + allowedGrowthKiB)
      << "resident memory went from " << before << " KiB to " << during << " KiB";
}

}  // namespace
