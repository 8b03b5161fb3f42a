// HTTP/2 clients that open many streams and never end them, with large header lists or large
// bodies: what the service holds for them stays within the memory that requests in progress
// share, the streams past it are refused, and a new client is served meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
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

const lupre::protocol::Limits defaults;

// 45 connections of 60 streams, each holding about 60 KiB: some 160 MiB without a bound.
constexpr int connections = 45;
constexpr int streamsPerConnection = 60;
// Within the window that a stream has before the client has seen the service's settings.
constexpr std::size_t heldPerStream = 60 * 1024;

struct Kind {
  const char* what;
  bool largeHeaders;  // else a large body
  int refusedStatus;
};

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.what;
}

class Http2RequestsInProgress : public ::testing::TestWithParam<Kind> {};

TEST_P(Http2RequestsInProgress, StayWithinTheSharedMemory) {
  if (LUPRE_SANITIZED || wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "a sanitizer's allocator, and Wine's heap, keep what is freed";
  }
  const Kind& kind = GetParam();
  TempDir work;
  RunningService service(work.path(), ServiceSettings{.tls = true});
  ASSERT_TRUE(service.waitUntilServing()) << service.errors();
  FetchOptions overHttp2;
  overHttp2.http2 = true;
  ASSERT_EQ(fetch(service.url("/login"), overHttp2).status, 200);
  const pid_t pid = service.startedProcessId();
  const std::uint64_t before = residentKiB(pid);

  FieldList fields = {{":method", kind.largeHeaders ? "GET" : "POST"},
                      {":scheme", "https"},
                      {":authority", "localhost"},
                      {":path", "/login"}};
  if (kind.largeHeaders) {
    // Fields of 6 KiB: nghttp2 takes no single field over 64 KiB.
    for (std::size_t i = 0; i * 6 * 1024 < heldPerStream; ++i) {
      fields.emplace_back("x-large-" + std::to_string(i), std::string(6 * 1024, 'v'));
    }
  }
  const std::string body(kind.largeHeaders ? 0 : heldPerStream, 'b');
  std::vector<std::unique_ptr<RawHttp2Client>> clients;
  std::set<std::int32_t> ids;
  for (int i = 0; i < streamsPerConnection; ++i) {
    ids.insert(1 + 2 * i);
  }
  for (int c = 0; c < connections; ++c) {
    clients.push_back(std::make_unique<RawHttp2Client>(service.port()));
    for (const std::int32_t id : ids) {
      clients.back()->sendHeaders(id, fields, false);
      if (!body.empty()) {
        clients.back()->sendData(id, body, false);
      }
    }
  }
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(service.url("/login"), overHttp2).status, 200) << "a new client is served";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);

  // The shared memory, what each connection keeps and its own state, and 32 MiB of slack: what
  // the refusals freed and the allocator has not given back yet (it does within a second or so)
  // and nghttp2's buffers for the fields it decodes. Unbounded, the streams hold about 170 MiB.
  const std::uint64_t bound = defaults.maxRequestMemory +
                              connections * (defaults.keptRequestBytes + 64 * 1024) + (32U << 20);
  std::uint64_t grown = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
    grown = (residentKiB(pid) - std::min(before, residentKiB(pid))) * 1024;
    if (grown <= bound) {
      break;
    }
  }
  std::cout << "service's memory for " << connections * streamsPerConnection << " streams of "
            << heldPerStream / 1024 << " KiB " << kind.what << ": " << grown / 1024 << " KiB\n";
  EXPECT_LE(grown, bound);

  std::size_t refused = 0;
  for (const std::unique_ptr<RawHttp2Client>& client : clients) {
    const Http2Outcome outcome = client->readHeads(ids, 300ms);
    for (const auto& [id, answer] : outcome.streams) {
      refused += answer.status == kind.refusedStatus ? 1 : 0;
    }
    EXPECT_FALSE(outcome.goAway.has_value()) << "the connections go on";
  }
  EXPECT_GT(refused, 0U) << "the streams past the bound were refused";
  EXPECT_LT(refused, ids.size() * connections) << "the streams within it are kept";
  EXPECT_TRUE(service.running()) << service.errors();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Http2RequestsInProgress,
                         ::testing::Values(Kind{"header lists", true, 431},
                                           Kind{"bodies", false, 413}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param.largeHeaders ? "HeaderLists" : "Bodies";
                         });

}  // namespace
