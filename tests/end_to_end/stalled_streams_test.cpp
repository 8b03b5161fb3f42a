// HTTP/2 clients that keep their streams' windows shut (SETTINGS_INITIAL_WINDOW_SIZE 0) get the
// heads of their answers and no body byte. Such streams must not make the service hold what
// their answers would take: an open file each, or a whole page each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/limits.hpp"
#include "support/client.hpp"
#include "support/process.hpp"
#include "support/raw_http2.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_server.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr std::uint32_t shutWindow = 0;
constexpr int streamsPerConnection = 250;  // what the service lets one connection open
// Descriptors beyond those before that the streams may leave open. The fault held one per stream
// (hundreds); under Wine the count is the wineserver's, whose own work adds a few at times.
constexpr std::size_t descriptorSlack = 12;

// The open descriptors of a process.
std::size_t openDescriptors(pid_t pid) {
  const auto entries = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The open descriptors once they are `most` or fewer, or after 5 s: a file may still be open
// for a moment after its stream's head went out.
std::size_t settledDescriptors(pid_t pid, std::size_t most) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::size_t open = openDescriptors(pid);
  while (open > most && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    open = openDescriptors(pid);
  }
  return open;
}

// A GET over HTTP/2, with `headers` ("Name: value").
Reply fetchOverHttp2(const std::string& url, std::vector<std::string> headers = {}) {
  FetchOptions options;
  options.http2 = true;
  options.headers = std::move(headers);
  return fetch(url, options);
}

FieldList requestFields(const std::string& path, const std::string& cookie = "") {
  FieldList fields = {
      {":method", "GET"}, {":scheme", "https"}, {":authority", "localhost"}, {":path", path}};
  if (!cookie.empty()) {
    fields.emplace_back("cookie", cookie);
  }
  return fields;
}

// Opens `count` streams for `path` and waits until each has its head, so that every answer
// stands waiting in the service. Gives the stream numbers.
std::set<std::int32_t> openStalledStreams(RawHttp2Client& client, const std::string& path,
                                          int count, const std::string& cookie = "") {
  std::set<std::int32_t> ids;
  for (int i = 0; i < count; ++i) {
    const std::int32_t id = 1 + 2 * i;
    client.sendHeaders(id, requestFields(path, cookie), true);
    ids.insert(id);
  }
  const Http2Outcome outcome = client.readHeads(ids, 20s);
  for (const std::int32_t id : ids) {
    const auto answer = outcome.streams.find(id);
    EXPECT_TRUE(answer != outcome.streams.end() &&
                (answer->second.status == 200 || answer->second.reset.has_value()))
        << "stream " << id;
  }
  return ids;
}

// `clients` clients (addresses `network` 10, 11, ...) of `perClient` connections each, every
// connection with all the streams it may open for `path` stalled.
std::vector<std::unique_ptr<RawHttp2Client>> openStalledConnections(unsigned short port,
                                                                    const std::string& network,
                                                                    int clients, int perClient,
                                                                    const std::string& path) {
  std::vector<std::unique_ptr<RawHttp2Client>> connections;
  for (int c = 0; c < clients; ++c) {
    for (int i = 0; i < perClient; ++i) {
      connections.push_back(
          std::make_unique<RawHttp2Client>(port, shutWindow, network + std::to_string(10 + c)));
      openStalledStreams(*connections.back(), path, streamsPerConnection);
    }
  }
  return connections;
}

class StalledStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(work / "static");
    writeFile(work / "static" / "page.css", std::string(200000, 'x'));
    writeFile(work / "machines.json", machines());
    service = std::make_unique<RunningService>(work.path(), ServiceSettings{.tls = true});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    ASSERT_EQ(fetchOverHttp2(service->url("/static/page.css")).status, 200);
  }

  virtual std::string machines() const { return "{}\n"; }

  TempDir work;
  std::unique_ptr<RunningService> service;
};

// The issue's figure: 250 streams held 250 open files.
TEST_F(StalledStreamsTest, OneConnectionsStalledStreamsHoldAFewDescriptors) {
  const pid_t pid = service->startedProcessId();
  const std::size_t before = openDescriptors(pid);
  RawHttp2Client client(service->port(), shutWindow);
  const std::set<std::int32_t> ids =
      openStalledStreams(client, "/static/page.css", streamsPerConnection);
  const std::size_t held = settledDescriptors(pid, before + descriptorSlack);
  std::cout << "descriptors: " << before << " before, " << held << " with " << streamsPerConnection
            << " stalled streams\n";
  EXPECT_LE(held, before + descriptorSlack);
  EXPECT_TRUE(service->running()) << service->errors();
}

// Streams with their windows open, from a client that stops reading the socket: its first
// streams' answers fill the socket's buffers, the service's write stays unfinished, and the
// answers of the next streams wait behind it. They must not hold their files either. Read at
// last, every stream gets its file whole.
TEST_F(StalledStreamsTest, StreamsBehindAnUnreadSocketHoldAFewDescriptors) {
  std::string content(400000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('a' + i * 7 % 26);
  }
  writeFile(work / "static" / "large.bin", content);
  const pid_t pid = service->startedProcessId();
  const std::size_t before = openDescriptors(pid);
  constexpr std::uint32_t wideWindow = 0x7fffffff;
  RawHttp2Client client(service->port(), wideWindow);
  client.openConnectionWindow();
  // 50 answers of 400 KB, far more than the kernel's socket buffers take.
  constexpr int fillingStreams = 50;
  std::set<std::int32_t> ids = openStalledStreams(client, "/static/large.bin", fillingStreams);
  std::this_thread::sleep_for(200ms);  // for the buffers to fill; sooner only hides the fault
  for (int i = fillingStreams; i < streamsPerConnection; ++i) {
    const std::int32_t id = 1 + 2 * i;
    client.sendHeaders(id, requestFields("/static/large.bin"), true);
    ids.insert(id);
  }
  const std::size_t held = settledDescriptors(pid, before + descriptorSlack);
  std::cout << "descriptors: " << before << " before, " << held << " with " << streamsPerConnection
            << " streams behind an unread socket\n";
  EXPECT_LE(held, before + descriptorSlack);
  const Http2Outcome outcome = client.read(ids, 20s);
  for (const std::int32_t id : ids) {
    const auto answer = outcome.streams.find(id);
    ASSERT_TRUE(answer != outcome.streams.end()) << "stream " << id;
    EXPECT_FALSE(answer->second.reset.has_value()) << "stream " << id;
    EXPECT_TRUE(answer->second.ended) << "stream " << id;
    EXPECT_TRUE(answer->second.body == content)
        << "stream " << id << ": " << answer->second.body.size() << " bytes";
  }
  EXPECT_TRUE(service->running()) << service->errors();
}

// 100 such connections from several clients (one loopback address each) keep out no one: a
// new client is served, and the service holds about a descriptor per connection.
TEST_F(StalledStreamsTest, ManyStalledConnectionsKeepNoNewClientOut) {
  if (wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "Windows has no open-file limit, and under Wine the sockets and files are the "
                    "wineserver's: 25,000 streams would take minutes to show nothing";
  }
  constexpr int clients = 20;
  constexpr int connectionsPerClient = 5;
  const pid_t pid = service->startedProcessId();
  const std::size_t before = openDescriptors(pid);
  const std::vector<std::unique_ptr<RawHttp2Client>> connections = openStalledConnections(
      service->port(), "127.0.0.", clients, connectionsPerClient, "/static/page.css");
  const auto asked = std::chrono::steady_clock::now();
  const Reply login = fetchOverHttp2(service->url("/login"));
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(login.status, 200);
  std::cout << "a new client's GET /login took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  const std::size_t held = settledDescriptors(pid, before + 2 * connections.size());
  std::cout << "descriptors: " << before << " before, " << held << " with " << connections.size()
            << " stalled connections\n";
  EXPECT_LE(held, before + 2 * connections.size());
}

// Stalled streams of many connections, no login needed: 400 connections of 250 login pages
// each, which their bound per connection alone would let hold some 160 MB. Beyond what each
// keeps they share one memory, the streams past it are reset, and a new client is served.
TEST_F(StalledStreamsTest, StalledAnswersOfManyConnectionsShareOneMemory) {
  if (LUPRE_SANITIZED || wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "a sanitizer's allocator, and Wine's heap, keep what is freed";
  }
  constexpr int clients = 40;
  constexpr int connectionsPerClient = 10;
  const pid_t pid = service->startedProcessId();
  const std::uint64_t start = residentKiB(pid);
  const std::vector<std::unique_ptr<RawHttp2Client>> connections =
      openStalledConnections(service->port(), "127.0.1.", clients, connectionsPerClient, "/login");
  EXPECT_EQ(fetchOverHttp2(service->url("/login")).status, 200) << "a new client is served";
  const lupre::protocol::Limits defaults;
  // The shared memory; for each connection what it keeps, its newest answer and its own state
  // (42 KB idle, measured); and 32 MiB of slack: what the resets freed and the allocator has not
  // given back yet. Unbounded, the streams hold about 270 MiB.
  const std::uint64_t allowed =
      start + (defaults.maxStalledAnswerMemory >> 10) +
      connections.size() * ((defaults.keptStalledAnswerBytes >> 10) + 48) + 32 * 1024;
  std::uint64_t now = residentKiB(pid);
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       now > allowed && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(100ms)) {
    now = residentKiB(pid);
  }
  std::cout << "resident: " << start / 1024 << " MiB before, " << now / 1024 << " MiB with "
            << connections.size() * streamsPerConnection << " stalled login pages\n";
  EXPECT_LE(now, allowed);
  EXPECT_TRUE(service->running()) << service->errors();
}

// Bursts of stalled streams that then end (the issue's: 50 connections of 100 window-0 streams
// for a 20 MB file and "/manage" took the service from 14 to 67 MiB, where it stayed): once
// they are gone, by the connections' end or by the client's resets on connections it keeps,
// what they held goes back to the system within seconds while other requests go on arriving.
class StalledBurstsTest : public StalledStreamsTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(work / "static");
    // 20 MB, written a megabyte at a time.
    std::ofstream large(work / "static" / "large.bin", std::ios::binary);
    const std::string block(1'000'000, 'z');
    for (int i = 0; i < 20; ++i) {
      large << block;
    }
    StalledStreamsTest::SetUp();
  }
};

TEST_F(StalledBurstsTest, WhatStalledBurstsHeldGoesBackOnceTheyEnd) {
  if (LUPRE_SANITIZED || wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "a sanitizer's allocator, and Wine's heap, keep what is freed";
  }
  ASSERT_EQ(service->logIn().status, 303);
  const pid_t pid = service->startedProcessId();
  const std::uint64_t start = residentKiB(pid);
  constexpr int connectionsPerBurst = 50;
  constexpr int streamsEach = 100;
  // What the memory tests allow a service to keep after a burst; connections that stay open
  // keep their own state too (42 KB each idle, measured).
  constexpr std::uint64_t slackKiB = 16 * 1024;
  constexpr std::uint64_t connectionKiB = 48;
  for (const bool resetByTheClient : {false, true, false, true}) {
    const char* ending = resetByTheClient ? "streams reset" : "connections closed";
    std::vector<std::unique_ptr<RawHttp2Client>> connections;
    std::vector<std::set<std::int32_t>> streams;
    for (int c = 0; c < connectionsPerBurst; ++c) {
      connections.push_back(std::make_unique<RawHttp2Client>(service->port(), shutWindow));
      streams.push_back(openStalledStreams(*connections.back(),
                                           c % 2 == 0 ? "/static/large.bin" : "/manage",
                                           streamsEach, service->cookie()));
    }
    const std::uint64_t peak = residentKiB(pid);
    if (resetByTheClient) {
      for (int c = 0; c < connectionsPerBurst; ++c) {
        for (const std::int32_t id : streams[c]) {
          connections[c]->resetStream(id);
        }
      }
    } else {
      connections.clear();
    }
    const std::uint64_t allowed =
        start + slackKiB + (resetByTheClient ? connectionsPerBurst * connectionKiB : 0);
    std::uint64_t now = residentKiB(pid);
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         now > allowed && std::chrono::steady_clock::now() < deadline;) {
      EXPECT_EQ(fetchOverHttp2(service->url("/login")).status, 200);
      std::this_thread::sleep_for(100ms);
      now = residentKiB(pid);
    }
    std::cout << ending << ": resident " << start / 1024 << " MiB before, " << peak / 1024
              << " MiB with " << connectionsPerBurst * streamsEach << " stalled streams, "
              << now / 1024 << " MiB after\n";
    EXPECT_LE(now, allowed) << ending;
  }
  EXPECT_TRUE(service->running()) << service->errors();
}

// A page made large by a large machine name (the issue's: 31 MB a stream).
class StalledManageStreamsTest : public StalledStreamsTest {
 protected:
  std::string machines() const override {
    return R"({")" + std::string(2 << 20, 'n') +
           R"(":"00:11:22:33:44:55"})"
           "\n";
  }
};

// Stalled streams of one connection hold no more than the bound and one page, where they would
// each hold the whole page.
TEST_F(StalledManageStreamsTest, StalledManageStreamsStayWithinTheBound) {
  if (LUPRE_SANITIZED) {
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
  }
  ASSERT_EQ(service->logIn().status, 303);
  const Reply page = fetchOverHttp2(service->url("/manage"), {service->cookieHeader()});
  ASSERT_EQ(page.status, 200);
  const std::uint64_t pageKiB = page.body.size() / 1024;
  const pid_t pid = service->startedProcessId();
  const std::uint64_t start = residentKiB(pid);
  constexpr int streams = 20;
  RawHttp2Client client(service->port(), shutWindow);
  const std::set<std::int32_t> ids =
      openStalledStreams(client, "/manage", streams, service->cookie());
  // The bound (1 MiB), one page, and the slack that the memory tests allow.
  const std::uint64_t allowed = start + 1024 + pageKiB + 16 * 1024;
  std::uint64_t now = residentKiB(pid);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (now > allowed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    now = residentKiB(pid);
  }
  std::cout << "a page of " << pageKiB / 1024 << " MiB; resident: " << start / 1024
            << " MiB before, " << now / 1024 << " MiB with " << streams << " stalled streams\n";
  EXPECT_LE(now, allowed);
  std::set<std::int32_t> older = ids;
  const std::int32_t newest = *older.rbegin();
  older.erase(newest);
  const Http2Outcome outcome = client.read(older, 20s);
  for (const std::int32_t id : older) {
    EXPECT_EQ(outcome.streams.at(id).reset, 0xb) << "stream " << id;  // ENHANCE_YOUR_CALM
  }
  EXPECT_FALSE(outcome.streams.at(newest).reset.has_value());
  EXPECT_TRUE(service->running()) << service->errors();
}

}  // namespace
