// Many connections and streams at once, and handlers that block without holding anyone up.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/writer_preferring_lock.hpp"
#include "http/router.hpp"
#include "server/thread_pools.hpp"
#include "support/client.hpp"
#include "support/process.hpp"
#include "support/running_server.hpp"

using namespace lupre;

namespace {

using testing_support::fetch;
using testing_support::FetchOptions;
using testing_support::Gate;
using testing_support::RunningServer;

constexpr int together = 6;

// A connection to 127.0.0.1:port from the loopback address `from` (host order); -1 if refused.
int connectFrom(unsigned short port, std::uint32_t from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(from);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Fixture {
  Gate blocked;
  Gate meeting;
  base::WriterPreferringLock lock;
  std::atomic<int> finished{0};  // order in which the lock's holders got through
  std::mutex stuckMutex;
  std::condition_variable stuckChanged;
  int stuckCount = 0;
  http::Router router;

  void read(http::Response& response) {
    response.body.write("read " + std::to_string(finished++) + "\n");
  }
  void change(http::Response& response) {
    response.body.write("changed " + std::to_string(finished++) + "\n");
  }

  // Writes under the lock, held as `Hold` holds it, when a try gets it; else moves to `pace`
  // and waits for it there, as the registry's handlers do.
  template <template <typename> typename Hold>
  http::Outcome underLock(http::Response& response, http::Pace pace,
                          void (Fixture::*write)(http::Response&)) {
    if (const Hold<base::WriterPreferringLock> held(lock, std::try_to_lock); held) {
      (this->*write)(response);
      return http::answered;
    }
    return http::Outcome::moveTo(response, pace,
                                 [this, write](http::Response& moved, const http::Request&) {
                                   const Hold<base::WriterPreferringLock> waited(lock);
                                   (this->*write)(moved);
                                 });
  }

  bool waitUntilStuck(int count) {
    std::unique_lock waiting(stuckMutex);
    return stuckChanged.wait_for(waiting, std::chrono::seconds(20),
                                 [&] { return stuckCount >= count; });
  }

  Fixture() {
    router.handle("/hello", [](http::Response& response, const http::Request&) {
      response.body.write("hello\n");
    });
    router.handle(
        "/blocked",
        [this](http::Response& response, const http::Request&) {
          response.body.write(blocked.waitOpen() ? "released\n" : "timed out\n");
        },
        http::Pace::waits);
    // CPU-heavy work that moves itself off the I/O thread, as the bcrypt comparison does.
    router.handle("/heavy", [this](http::Response& response, const http::Request&) {
      return http::Outcome::moveTo(
          response, http::Pace::heavy, [this](http::Response& response, const http::Request&) {
            response.body.write(blocked.waitOpen() ? "released\n" : "timed out\n");
          });
    });
    // Quick handlers that try the lock and move to wait for it when it is busy.
    router.handle("/locked", [this](http::Response& response, const http::Request&) {
      return underLock<std::shared_lock>(response, http::Pace::waits, &Fixture::read);
    });
    router.handle(
        "/stuck",
        [this](http::Response& response, const http::Request&) {
          {
            std::lock_guard counting(stuckMutex);
            ++stuckCount;
          }
          stuckChanged.notify_all();
          response.body.write(blocked.waitOpen() ? "released\n" : "timed out\n");
        },
        http::Pace::waits);
    router.handle("/change", [this](http::Response& response, const http::Request&) {
      return underLock<std::unique_lock>(response, http::Pace::changes, &Fixture::change);
    });
    router.handle(
        "/together",
        [this](http::Response& response, const http::Request&) {
          response.body.write(meeting.arriveAndWaitForOthers(together) ? "together\n" : "alone\n");
        },
        http::Pace::waits);
  }
};

// From eight loopback addresses: one client holds at most its share of connections.
TEST(ServerConcurrency, ServesAThousandConnectionsAtOnce) {
  Fixture fixture;
  RunningServer server(fixture.router);
  constexpr int count = 1000;
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    const int fd = connectFrom(server.port(), 0x7f000101 + i % 8);
    ASSERT_GE(fd, 0) << "connection " << i;
    sockets.push_back(fd);
  }
  const std::string request = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  for (const int fd : sockets) {
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  int answered = 0;
  for (const int fd : sockets) {
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (answer.starts_with("HTTP/1.1 200 OK") && answer.ends_with("hello\n")) {
      ++answered;
    }
  }
  EXPECT_EQ(answered, count);
}

TEST(ServerConcurrency, BlockedHandlersHoldUpNoOtherConnection) {
  for (const char* path : {"/blocked", "/heavy"}) {
    Fixture fixture;
    RunningServer server(fixture.router);
    auto waiting = std::async(std::launch::async, [&] { return fetch(server.url(path)).body; });
    // While that handler waits, quick requests on other connections are answered.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(fetch(server.url("/hello")).body, "hello\n");
    }
    fixture.blocked.open();
    EXPECT_EQ(waiting.get(), "released\n") << path;
  }
}

TEST(ServerConcurrency, AQuickHandlerThatMeetsABusyLockWaitsOnAWorkerNotOnItsIoThread) {
  Fixture fixture;
  RunningServer server(fixture.router);
  std::unique_lock writing(fixture.lock);
  auto waiting = std::async(std::launch::async, [&] { return fetch(server.url("/locked")).body; });
  // Connections go to the I/O threads in turn, so these reach the thread of the waiting one too.
  for (unsigned i = 0; i < 2 * base::usableCpuCount() + 2; ++i) {
    EXPECT_EQ(fetch(server.url("/hello")).body, "hello\n");
  }
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  writing.unlock();
  EXPECT_EQ(waiting.get(), "read 0\n");
}

// A change that meets a busy lock has threads of its own: even with every worker of the pool
// busy, it goes through as soon as the lock is free.
TEST(ServerConcurrency, AWaitingChangeIsNotQueuedBehindBusyWorkers) {
  Fixture fixture;
  RunningServer server(fixture.router);
  const int workers = static_cast<int>(server::waitingPoolSize());
  std::vector<std::future<std::string>> stuck;
  for (int i = 0; i < workers; ++i) {
    stuck.push_back(
        std::async(std::launch::async, [&] { return fetch(server.url("/stuck")).body; }));
  }
  ASSERT_TRUE(fixture.waitUntilStuck(workers));
  std::shared_lock reading(fixture.lock);
  auto change = std::async(std::launch::async, [&] { return fetch(server.url("/change")).body; });
  // The change waits for the lock once the lock turns new readers away: it prefers writers.
  bool changeWaits = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!changeWaits && std::chrono::steady_clock::now() < deadline) {
    changeWaits = !fixture.lock.try_lock_shared();
    if (!changeWaits) {
      fixture.lock.unlock_shared();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(changeWaits) << "the change never reached the lock";
  reading.unlock();
  EXPECT_EQ(change.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(change.get().starts_with("changed"));
  fixture.blocked.open();
  for (auto& request : stuck) {
    EXPECT_EQ(request.get(), "released\n");
  }
}

// Runs `count` transfers at once with libcurl's multi interface; over HTTP/2 they share one
// connection as separate streams.
std::vector<std::string> fetchAtOnce(const std::string& url, int count, bool http2) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  std::vector<std::string> bodies(static_cast<std::size_t>(count));
  std::vector<CURL*> handles;
  for (int i = 0; i < count; ++i) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bodies[static_cast<std::size_t>(i)]);
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t n, void* target) {
          static_cast<std::string*>(target)->append(data, size * n);
          return size * n;
        });
    curl_multi_add_handle(multi, handle);
    handles.push_back(handle);
  }
  int running = 0;
  do {
    curl_multi_perform(multi, &running);
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  } while (running > 0);
  for (CURL* handle : handles) {
    curl_multi_remove_handle(multi, handle);
    curl_easy_cleanup(handle);
  }
  curl_multi_cleanup(multi);
  return bodies;
}

TEST(ServerConcurrency, Http2StreamsOfOneConnectionRunTheirHandlersAtTheSameTime) {
  Fixture fixture;
  RunningServer server(fixture.router, true);
  const auto bodies = fetchAtOnce(server.url("/together"), together, true);
  for (const std::string& body : bodies) {
    EXPECT_EQ(body, "together\n");
  }
}

TEST(ServerConcurrency, Http1ConnectionsRunTheirHandlersAtTheSameTime) {
  Fixture fixture;
  RunningServer server(fixture.router);
  const auto bodies = fetchAtOnce(server.url("/together"), together, false);
  for (const std::string& body : bodies) {
    EXPECT_EQ(body, "together\n");
  }
}

}  // namespace
