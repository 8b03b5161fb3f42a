// The HTTP/2 session without a socket: nghttp2's own client session is the peer, and the bytes
// go between the two in memory, as slowly as a test wants.
#include "protocol/http2_session.hpp"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_pool.hpp"
#include "files/file_server.hpp"
#include "support/in_memory_http2_client.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;
using testing_support::InMemoryHttp2Client;

namespace {

// An allocator for nghttp2 that fails the next `failures` allocations once armed.
struct FailingMemory {
  static void* allocate(std::size_t size, void* self) {
    auto& memory = *static_cast<FailingMemory*>(self);
    if (memory.failures > 0) {
      --memory.failures;
      return nullptr;
    }
    return std::malloc(size);
  }
  static void release(void* pointer, void*) { std::free(pointer); }
  static void* allocateZeroed(std::size_t count, std::size_t size, void* self) {
    void* pointer = allocate(count * size, self);
    if (pointer != nullptr) {
      std::fill_n(static_cast<char*>(pointer), count * size, '\0');
    }
    return pointer;
  }
  static void* reallocate(void* pointer, std::size_t size, void* self) {
    auto& memory = *static_cast<FailingMemory*>(self);
    if (memory.failures > 0) {
      --memory.failures;
      return nullptr;
    }
    return std::realloc(pointer, size);
  }

  int failures = 0;
  nghttp2_mem mem{this, allocate, release, allocateZeroed, reallocate};
};

// Answers each request with the body its path asks for ("/large": 300,000 bytes, "/medium":
// 20,000; "/files/...":
// the file of that name below `root`, as the static files are served), at once.
class Answerer {
 public:
  // Answers each request that the session's last receive() completed.
  void answerReady() {
    while (std::optional<protocol::Http2Session::Delivery> delivery = session->takeRequest()) {
      answer(*delivery);
    }
  }

  void answer(const protocol::Http2Session::Delivery& delivery) {
    const std::string& path = delivery.request->path;
    if (path.starts_with("/files/")) {
      files::serveFiles(*delivery.response, *delivery.request, path.substr(6), root);
    } else {
      delivery.response->body.write(path == "/large"    ? large()
                                    : path == "/medium" ? medium()
                                                        : "hello " + path);
    }
    if (beforeAnswer) {
      beforeAnswer();
    }
    session->respond(delivery.exchange);
  }

  static std::string medium() { return large().substr(0, 20000); }

  static std::string large() {
    std::string body(300000, 'x');
    for (std::size_t i = 0; i < body.size(); i += 1000) {
      body[i] = static_cast<char>('a' + i / 1000 % 26);
    }
    return body;
  }

  protocol::Http2Session* session = nullptr;
  std::function<void()> beforeAnswer;
  std::filesystem::path root;
};

class Http2SessionTest : public ::testing::Test {
 protected:
  Http2SessionTest() {
    answerer.session = &session;
    client.afterReceive = [this] { answerer.answerReady(); };
    EXPECT_TRUE(session.start().ok());
  }

  const protocol::Limits limits;
  FailingMemory memory;
  Answerer answerer;
  protocol::Http2Session session{limits, {"192.0.2.1:1234", true}, &memory.mem};
  InMemoryHttp2Client client;
};

// A session whose client keeps every stream's window shut until it opens it (setWindows), or
// one that opens each stream `window` wide at once.
struct StalledPeers {
  explicit StalledPeers(const protocol::Limits& withLimits, std::uint32_t window = 0)
      : limits(withLimits), client(window) {
    answerer.session = &session;
    client.afterReceive = [this] { answerer.answerReady(); };
    answerer.root = files.path();
    started = session.start().ok();
  }

  const protocol::Limits limits;
  Answerer answerer;
  protocol::Http2Session session{limits, {"192.0.2.1:1234", true}};
  InMemoryHttp2Client client;
  testing_support::TempDir files;
  bool started = false;
};

// The open descriptors of this process, where the system lists them as its own.
std::optional<std::size_t> openDescriptors() {
  const std::filesystem::path listed = "/proc/self/fd";
  if (!LUPRE_OWN_DESCRIPTORS || !std::filesystem::exists(listed)) {
    return std::nullopt;
  }
  const auto entries = std::filesystem::directory_iterator(listed);
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// A client that reads its answer a few bytes at a time (and so opens its window slowly) gets
// all of it, while the session never holds much more than one write's worth unsent, and
// nothing once all is sent.
TEST_F(Http2SessionTest, ASlowReaderGetsTheWholeAnswerAndTheOutputStaysBounded) {
  for (const std::size_t pace : {std::size_t{7}, std::size_t{1000}, limits.http2WriteSize * 4}) {
    const std::int32_t large = client.get("/large");
    const std::int32_t small = client.get("/small");
    client.sendTo(session);
    const std::size_t largest = client.takeFrom(session, pace);
    EXPECT_LE(largest, limits.http2WriteSize + 16 * 1024 + 9) << pace;
    EXPECT_EQ(client.streams[large].status, "200") << pace;
    EXPECT_EQ(client.streams[large].body, Answerer::large()) << pace;
    EXPECT_EQ(client.streams[small].body, "hello /small") << pace;
    EXPECT_EQ(client.streams[large].closedWith, NGHTTP2_NO_ERROR) << pace;
    EXPECT_EQ(session.bufferedBytes(), 0U) << "an idle session keeps no write buffer";
  }
}

// nghttp2 short of memory when an answer is submitted: that stream is reset, so that its client
// is not left waiting, and the connection goes on serving the next.
TEST_F(Http2SessionTest, AnAnswerThatCannotBeSubmittedResetsItsStreamAlone) {
  answerer.beforeAnswer = [this] { memory.failures = 1; };
  const std::int32_t refused = client.get("/first");
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  EXPECT_EQ(client.streams[refused].closedWith, NGHTTP2_INTERNAL_ERROR);
  EXPECT_EQ(client.streams[refused].status, "");
  const std::vector<protocol::SessionEvent> events = session.takeEvents();  // for the log
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].what, "cannot answer");
  EXPECT_EQ(events[0].reason, "Out of memory");

  answerer.beforeAnswer = nullptr;
  const std::int32_t next = client.get("/next");
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  EXPECT_EQ(client.streams[next].body, "hello /next");
  EXPECT_FALSE(session.finished());
}

// Streams whose window stays shut hold their whole answer: over the bound, the oldest are reset
// (ENHANCE_YOUR_CALM: the requests were handled, so no client may take them as safe to send
// again) and no more than that; the newest always stays, however large. The rest get their
// whole answer once the client reads.
TEST(StalledHttp2Session, StalledAnswersOverTheBoundResetTheOldestStreams) {
  constexpr std::size_t answerSize = 300000;  // "/large"
  constexpr int streamCount = 10;
  for (const std::size_t bound : {std::size_t{1} << 20, std::size_t{1000}}) {
    protocol::Limits bounded;
    bounded.http2StalledAnswerBytes = bound;
    StalledPeers peers(bounded);
    ASSERT_TRUE(peers.started);
    InMemoryHttp2Client& client = peers.client;
    protocol::Http2Session& session = peers.session;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < streamCount; ++i) {
      ids.push_back(client.get("/large"));
    }
    client.sendTo(session);
    client.takeFrom(session, SIZE_MAX);
    std::size_t reset = 0;
    while (reset < ids.size() && client.streams[ids[reset]].closedWith.has_value()) {
      EXPECT_EQ(client.streams[ids[reset]].closedWith, NGHTTP2_ENHANCE_YOUR_CALM) << bound;
      ++reset;
    }
    const std::size_t kept = ids.size() - reset;
    ASSERT_GE(kept, 1U) << bound;
    EXPECT_TRUE(kept == 1 || kept * answerSize <= bound) << bound << " kept " << kept;
    EXPECT_GT((kept + 1) * answerSize, bound) << "more were reset than the bound asks";
    client.setWindows(1 << 20);
    client.sendTo(session);
    client.takeFrom(session, SIZE_MAX);
    for (std::size_t i = reset; i < ids.size(); ++i) {
      EXPECT_EQ(client.streams[ids[i]].closedWith, NGHTTP2_NO_ERROR) << bound;
      EXPECT_EQ(client.streams[ids[i]].body, Answerer::large()) << bound;
    }
    for (std::size_t i = 0; i < reset; ++i) {
      EXPECT_EQ(client.streams[ids[i]].body, "") << bound;
    }
  }
}

// A stalled stream holds no open file; once the window opens it sends the file's bytes as they
// were when the answer began, whole, one range or several, or is reset when the file changed
// meanwhile, sending none of the new bytes.
TEST(StalledHttp2Session, StalledFileAnswersHoldNoFileAndSendTheFileAsItWas) {
  StalledPeers peers{protocol::Limits{}};
  ASSERT_TRUE(peers.started);
  InMemoryHttp2Client& client = peers.client;
  protocol::Http2Session& session = peers.session;
  const testing_support::TempDir& files = peers.files;
  std::string content(100000, 'a');
  for (std::size_t i = 0; i < content.size(); i += 7) {
    content[i] = static_cast<char>('a' + i % 26);
  }
  testing_support::writeFile(files / "data.bin", content);
  struct Case {
    const char* range;
    std::string expected;
  };
  const Case cases[] = {
      {"", content},
      {"bytes=100-199", content.substr(100, 100)},
      {"bytes=0-9,5000-5009", ""},  // multipart: checked by its parts
  };
  const std::optional<std::size_t> before = openDescriptors();
  constexpr int streamsPerCase = 20;
  std::vector<std::pair<std::int32_t, const Case*>> ids;
  for (const Case& each : cases) {
    for (int i = 0; i < streamsPerCase; ++i) {
      ids.emplace_back(client.get("/files/data.bin", each.range), &each);
    }
  }
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  if (before) {
    EXPECT_LE(*openDescriptors(), *before + 1) << "stalled streams hold their files";
  }
  client.setWindows(1 << 20);
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  for (const auto& [id, each] : ids) {
    const InMemoryHttp2Client::Stream& stream = client.streams[id];
    EXPECT_EQ(stream.closedWith, NGHTTP2_NO_ERROR) << each->range;
    if (each->expected.empty()) {
      EXPECT_NE(stream.body.find(content.substr(0, 10)), std::string::npos) << each->range;
      EXPECT_NE(stream.body.find(content.substr(5000, 10)), std::string::npos) << each->range;
    } else {
      EXPECT_EQ(stream.body, each->expected) << each->range;
    }
  }

  // The same while the file changes: same size, a new last change.
  EXPECT_FALSE(session.hasEvents());
  client.setWindows(0);
  const std::int32_t changed = client.get("/files/data.bin");
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  const auto modified = std::filesystem::last_write_time(files / "data.bin");
  testing_support::writeFile(files / "data.bin", std::string(content.size(), 'z'));
  std::filesystem::last_write_time(files / "data.bin", modified + std::chrono::seconds(1));
  client.setWindows(1 << 20);
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  EXPECT_EQ(client.streams[changed].status, "200");
  EXPECT_EQ(client.streams[changed].closedWith, NGHTTP2_INTERNAL_ERROR);
  EXPECT_EQ(client.streams[changed].body.find('z'), std::string::npos);
  const std::vector<protocol::SessionEvent> events = session.takeEvents();  // for the log
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].what, "error sending file to");
  EXPECT_EQ(events[0].reason, "file changed while it was sent: Input/output error");
}

// A client that leaves its windows open but stops reading: the write in flight never completes,
// and the answers of the requests that arrive meanwhile wait behind it. One of them at most
// holds its file. Read at last, in pieces of any size, every stream gets its file whole, as a
// client reading all along would.
TEST(StalledHttp2Session, AnswersBehindAnUnfinishedWriteHoldOneFile) {
  std::string content(100000, 'a');
  for (std::size_t i = 0; i < content.size(); i += 7) {
    content[i] = static_cast<char>('a' + i / 7 % 26);
  }
  for (const std::size_t pace : {std::size_t{1000}, std::size_t{16 * 1024}, SIZE_MAX}) {
    StalledPeers peers{protocol::Limits{}, 1 << 20};
    ASSERT_TRUE(peers.started);
    InMemoryHttp2Client& client = peers.client;
    protocol::Http2Session& session = peers.session;
    testing_support::writeFile(peers.files / "data.bin", content);
    const std::optional<std::size_t> before = openDescriptors();
    client.openConnectionWindow();
    std::vector<std::int32_t> ids = {client.get("/files/data.bin")};
    client.sendTo(session);
    const std::optional<std::string_view> unsent = session.output();  // and never sent
    ASSERT_TRUE(unsent && !unsent->empty());
    while (ids.size() < peers.limits.http2MaxConcurrentStreams) {
      ids.push_back(client.get("/files/data.bin"));
    }
    client.sendTo(session);
    if (before) {
      EXPECT_LE(*openDescriptors(), *before + peers.limits.http2OpenFileAnswers) << pace;
    }
    client.takeFrom(session, pace);
    for (const std::int32_t id : ids) {
      EXPECT_EQ(client.streams[id].closedWith, NGHTTP2_NO_ERROR) << pace;
      EXPECT_EQ(client.streams[id].body, content) << "stream " << id << ", pace " << pace;
    }
    if (before) {
      EXPECT_LE(*openDescriptors(), *before) << pace;
    }
  }
}

// Answers behind a write that never completes hold no more than stalled ones: over the bound,
// the oldest are reset (and their answers let go) while the write is still in flight.
TEST(StalledHttp2Session, AnswersBehindAnUnfinishedWriteStayWithinTheBound) {
  constexpr std::size_t answerSize = 300000;  // "/large"
  StalledPeers peers{protocol::Limits{}, 1 << 20};
  ASSERT_TRUE(peers.started);
  InMemoryHttp2Client& client = peers.client;
  protocol::Http2Session& session = peers.session;
  client.openConnectionWindow();
  std::vector<std::int32_t> ids = {client.get("/large")};
  client.sendTo(session);
  const std::optional<std::string_view> unsent = session.output();  // and never sent
  ASSERT_TRUE(unsent && !unsent->empty());
  constexpr int streamCount = 10;
  while (ids.size() < streamCount) {
    ids.push_back(client.get("/large"));
  }
  client.sendTo(session);
  client.takeFrom(session, SIZE_MAX);
  std::size_t reset = 0;
  while (reset < ids.size() && client.streams[ids[reset]].closedWith == NGHTTP2_ENHANCE_YOUR_CALM) {
    ++reset;
  }
  const std::size_t kept = ids.size() - reset;
  ASSERT_GE(kept, 1U);
  EXPECT_LE((kept - 1) * answerSize, peers.limits.http2StalledAnswerBytes) << "kept " << kept;
  EXPECT_GT(reset, 0U);
  for (std::size_t i = 1; i < reset; ++i) {  // the first had bytes in the write
    EXPECT_EQ(client.streams[ids[i]].body, "") << "reset only after the write, stream " << i;
  }
  for (std::size_t i = reset; i < ids.size(); ++i) {
    EXPECT_EQ(client.streams[ids[i]].closedWith, NGHTTP2_NO_ERROR) << i;
    EXPECT_EQ(client.streams[ids[i]].body, Answerer::large()) << i;
  }
}

// A session that shares `pools` with other sessions, whose client opens each stream `window`
// wide (0: every answer stalls).
struct SharingPeers {
  explicit SharingPeers(base::MemoryPools pools, std::optional<std::uint32_t> window = {})
      : session(limits, {"192.0.2.1:1234", true}, nullptr, pools), client(window) {
    answerer.session = &session;
    client.afterReceive = [this] { answerer.answerReady(); };
    started = session.start().ok();
    client.sendTo(session);
    client.takeFrom(session, SIZE_MAX);  // the server's SETTINGS: its windows, for the uploads
  }
  // Sends what the client has, and takes the answers.
  void exchange() {
    client.sendTo(session);
    client.takeFrom(session, SIZE_MAX);
  }

  const protocol::Limits limits;
  Answerer answerer;
  protocol::Http2Session session;
  InMemoryHttp2Client client;
  bool started = false;
};

// The header lists and bodies of streams still arriving share one memory with every other
// connection's requests: a stream that would pass it is refused (431 for its head, 413 for its
// body, each with its reason) and the connection goes on; small requests are still served while
// it is full, whatever the connection's streams hold; what a stream held goes back once it is
// answered, and all of it when the session ends.
TEST(Http2RequestMemory, StreamsStillArrivingShareOneBoundedMemory) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const auto largeHead = [](int fields) {
    Fields extra;
    for (int i = 0; i < fields; ++i) {
      extra.emplace_back("x-large-" + std::to_string(i), std::string(8 * 1024, 'v'));
    }
    return extra;
  };
  struct Case {
    const char* what;
    Fields heldFields;
    std::string heldBody;  // sent, the request not ended
    Fields largeFields;
    std::string largeBody;
    std::string refusal;
  };
  const Case cases[] = {
      {"a header list", largeHead(20), "", largeHead(15), "",
       "431 Request Header Fields Too Large: too many large request heads at once"},
      {"a body",
       {},
       std::string(150 * 1024, 'b'),
       {},
       std::string(120 * 1024, 'c'),
       "413 Request Entity Too Large: too many large request bodies at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::MemoryPool memory(256 * 1024);
    {
      SharingPeers holder({&memory, nullptr});
      ASSERT_TRUE(holder.started);
      const std::int32_t held = holder.client.upload(c.heldFields, c.heldBody, false);
      holder.exchange();
      EXPECT_GT(memory.held(), 100U * 1024);
      {
        SharingPeers other({&memory, nullptr});
        const std::int32_t large = other.client.upload(c.largeFields, c.largeBody, true);
        const std::int32_t small = other.client.upload({{"cookie", "a=b"}}, "form=1", true);
        other.exchange();
        const auto space = c.refusal.find(' ');
        EXPECT_EQ(other.client.streams[large].status, c.refusal.substr(0, space));
        EXPECT_EQ(other.client.streams[large].body, c.refusal + "\n");
        EXPECT_EQ(other.client.streams[small].status, "200");
        EXPECT_FALSE(other.session.finished()) << "the connection goes on";
      }
      holder.client.endUpload(held);
      holder.exchange();
      EXPECT_EQ(holder.client.streams[held].status, "200");
      EXPECT_EQ(memory.held(), 0U) << "an answered stream holds nothing";
      const std::int32_t again = holder.client.upload(c.largeFields, c.largeBody, true);
      holder.exchange();
      EXPECT_EQ(holder.client.streams[again].status, "200");
      holder.client.upload(c.heldFields, c.heldBody, false);
      holder.exchange();
      EXPECT_GT(memory.held(), 0U);
    }
    EXPECT_EQ(memory.held(), 0U) << "a session that ends gives back what its streams held";
  }
}

// Many small streams of one connection that never end hold what they hold together: beyond
// what a connection keeps, from the shared memory, until it has no room for the next.
TEST(Http2RequestMemory, ManySmallStreamsOfOneConnectionCountTogether) {
  base::MemoryPool memory(256 * 1024);
  SharingPeers peers({&memory, nullptr});
  ASSERT_TRUE(peers.started);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 100; ++i) {
    ids.push_back(peers.client.upload({{"x-field", std::string(4000, 'v')}}, "", false));
  }
  peers.exchange();
  std::size_t refused = 0;
  for (const std::int32_t id : ids) {
    refused += peers.client.streams[id].status == "431" ? 1 : 0;
  }
  EXPECT_GT(refused, 0U) << "100 streams of 4 KB each hold more than the memory";
  EXPECT_LT(refused, ids.size()) << "the streams within it are kept";
  EXPECT_LE(memory.held(), 256U * 1024);
  EXPECT_GE(memory.held(), 240U * 1024) << "refused only when it is nearly full";
}

// The stalled answers of all connections share one memory beyond what each keeps: a connection
// that finds no room resets its own oldest stalled streams, and its newest always waits. What a
// connection held goes back once its answers are out, and the answers it kept come whole.
TEST(Http2StalledMemory, StalledAnswersOfAllConnectionsShareOneBoundedMemory) {
  base::MemoryPool stalled(100 * 1024);
  SharingPeers first({nullptr, &stalled}, 0);
  SharingPeers second({nullptr, &stalled}, 0);
  ASSERT_TRUE(first.started && second.started);
  // Ten answers of 20 KB each: 200 KB a connection, well within its own bound of 1 MiB.
  const auto stall = [](SharingPeers& peers) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 10; ++i) {
      ids.push_back(peers.client.get("/medium"));
    }
    peers.exchange();
    std::size_t reset = 0;
    for (const std::int32_t id : ids) {
      reset += peers.client.streams[id].closedWith == NGHTTP2_ENHANCE_YOUR_CALM ? 1 : 0;
    }
    return std::pair{ids, reset};
  };
  const auto [firstIds, firstReset] = stall(first);
  EXPECT_GT(firstReset, 0U) << "200 KB do not fit in 16 KiB and the 100 KB shared";
  EXPECT_LE(firstReset, 5U) << "more were reset than the shared memory asks";
  EXPECT_LE(stalled.held(), 100U * 1024);
  const auto [secondIds, secondReset] = stall(second);
  EXPECT_EQ(secondReset, secondIds.size() - 1) << "nothing left to share: the newest alone waits";
  EXPECT_FALSE(second.client.streams[secondIds.back()].closedWith.has_value());
  const std::size_t heldByBoth = stalled.held();

  first.client.setWindows(1 << 20);
  first.exchange();
  for (std::size_t i = firstReset; i < firstIds.size(); ++i) {
    EXPECT_EQ(first.client.streams[firstIds[i]].body, Answerer::medium()) << i;
  }
  EXPECT_LT(stalled.held() + 50 * 1024, heldByBoth) << "answers that are out hold nothing";
  second.client.setWindows(1 << 20);
  second.exchange();
  EXPECT_EQ(second.client.streams[secondIds.back()].body, Answerer::medium());
  EXPECT_EQ(stalled.held(), 0U);
}

TEST(Http2SessionStart, SaysWhyNoSessionCouldBeMade) {
  const protocol::Limits limits;
  FailingMemory memory;
  memory.failures = 1000;
  protocol::Http2Session session(limits, {"192.0.2.1:1234", true}, &memory.mem);
  const base::Status started = session.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(), "http2: session: Out of memory");
}

}  // namespace
