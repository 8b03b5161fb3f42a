// How much a flood of slow handlers delays other clients: 64 clients keep bcrypt checks
// (cost 10, on the low-priority pool) running while one more client times quick requests.
// Run by hand: build with -DLUPRE_BENCH=ON, then build/bench/blocking_handlers_bench [seconds].
#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http/router.hpp"
#include "http/server.hpp"
#include "http/thread_pools.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A keep-alive HTTP/1.1 client on one connection, just enough for timing.
class Client {
 public:
  // A failed connect ends the whole process, so a flood thread or the probe never runs on without
  // its connection. Nagle's delay is off, so that a small request leaves at once and the latency
  // shows the server's work, not the socket's waiting.
  explicit Client(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      std::perror("connect");
      std::exit(1);
    }
  }
  ~Client() { ::close(fd_); }

  // Sends one GET and reads the whole answer; false when the connection failed.
  bool get(const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // would kill the benchmark.
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
      return false;
    }
    std::string answer;
    char buffer[8192];
    for (;;) {
      // The head may arrive in pieces, so the search starts over after every recv until the blank
      // line is there.
      const auto end = answer.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto length = answer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", which is matched in exactly this spelling; stoul
        // stops at the line's end.
        const std::size_t size = std::stoul(answer.substr(length + 16));
        // With the blank line at 80 and the 6 bytes of "quick\n", the answer is whole at 80 + 4 +
        // 6 = 90 bytes.
        if (answer.size() >= end + 4 + size) {
          return true;
        }
      }
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        return false;
      }
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// Sorts its own copy, so the caller's order stays. The index is cut down to a whole number: of 201
// values, 0.99 picks index 198. Needs at least one value.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Sends one request at a time until the deadline, which is checked only between requests, so the
// last one may end after it. A failed request ends the probe early with the latencies gathered so
// far.
std::vector<double> probe(unsigned short port, Clock::time_point until) {
  Client client(port);
  std::vector<double> latencies;
  while (Clock::now() < until) {
    const auto start = Clock::now();
    if (!client.get("/quick")) {
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The pause lies outside the timed span and keeps the probe from loading the server itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  // Made once, before the server starts, so its cost falls in neither phase. Being static, it can
  // be used by the "/bcrypt" handler without a capture.
  static const std::string hash = [] {
    crypt_data data{};
    const char* setting =
        crypt_gensalt_rn("$2b$", 10, nullptr, 0, data.setting, sizeof(data.setting));
    return std::string(crypt_rn("correct horse", setting, &data, sizeof(data)));
  }();

  http::Router router;
  router.handle("/quick", [](http::Response& response, const http::Request&) {
    response.body.write("quick\n");
  });
  router.handle(
      "/bcrypt",
      [](http::Response& response, const http::Request&) {
        // crypt_rn works inside this struct, so each call has its own and checks can run side by
        // side.
        crypt_data data{};
        // The hash begins with its own method, cost and salt, so as the setting it makes the same
        // password give the same string.
        const char* result = crypt_rn("correct horse", hash.c_str(), &data, sizeof(data));
        response.body.write(result != nullptr && hash == result ? "ok\n" : "no\n");
      },
      http::Pace::heavy);

  http::Server server(router, {"0", false, "", ""});
  if (auto failed = server.listen()) {
    std::fprintf(stderr, "%s\n", failed->text().c_str());
    return 1;
  }
  server.start();
  const unsigned short port = server.boundPort();
  std::printf("cpus %u, %d s per phase\n", http::usableCpuCount(), seconds);

  // The baseline has to be measured before the flood threads exist, on the same server.
  const auto quiet = probe(port, Clock::now() + std::chrono::seconds(seconds));
  std::printf("idle:   quick p50 %.3f ms  p99 %.3f ms  (%zu requests)\n", percentile(quiet, 0.5),
              percentile(quiet, 0.99), quiet.size());

  std::atomic<bool> flooding{true};
  std::atomic<long> logins{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 64; ++i) {
    flood.emplace_back([&] {
      Client client(port);
      // Each client waits for its answer before asking again, so at most 64 checks are
      // outstanding.
      while (flooding && client.get("/bcrypt")) {
        ++logins;
      }
    });
  }
  const auto begin = Clock::now();
  const auto loaded = probe(port, begin + std::chrono::seconds(seconds));
  // Taken from the clock, not from `seconds`, since the probe can end late or early.
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  // Must come before the joins: each client finishes the request it is in, then sees the flag and
  // leaves. The server keeps running until then, so those last answers still arrive.
  flooding = false;
  for (auto& thread : flood) {
    thread.join();
  }
  std::printf("flood:  quick p50 %.3f ms  p99 %.3f ms  (%zu requests); bcrypt checks %.1f/s\n",
              percentile(loaded, 0.5), percentile(loaded, 0.99), loaded.size(),
              static_cast<double>(logins) / elapsed);
  server.stop();
  return 0;
}
