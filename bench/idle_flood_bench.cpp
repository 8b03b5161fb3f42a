// Idle connections against a running server (lupre or the peer, as bench/idle_flood.sh starts
// them): opens CONNECTIONS idle connections from CLIENTS loopback addresses, while one more
// client asks for PATH every 2 ms over a keep-alive connection of its own (and opens a new one
// when the server closed it), and reports the server's resident memory for each connection it
// still holds, and the probe's latencies during the flood and once the flood is held:
//   idle_flood_bench PORT PID [connections=5000] [clients=50] [path=/login]
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t residentKiB(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
  }
  return 0;
}

bool closedByServer(int fd) {
  pollfd polled{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&polled, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

enum Phase { before, flood, held, over };

struct Probe {
  Probe(unsigned short port, std::string path) : port(port), path(std::move(path)) {}

  unsigned short port;
  std::string path;
  std::atomic<int> phase{before};
  std::vector<double> latencies[over];
  int reconnects = 0;

  void run() {
    std::unique_ptr<bench::Connection> connection;
    while (phase != over) {
      const int now = phase;
      const Clock::time_point began = Clock::now();
      try {
        if (!connection) {
          connection = std::make_unique<bench::Connection>(port);
        }
        connection->get(path);
      } catch (const std::exception&) {
        connection.reset();  // closed for room: a new one, as a browser would open
        ++reconnects;
        continue;
      }
      latencies[now].push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - began).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

void report(const char* name, const std::vector<double>& values) {
  std::printf("probe %-6s p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu requests)\n", name,
              bench::percentile(values, 0.5), bench::percentile(values, 0.99),
              bench::percentile(values, 1.0), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT PID [connections] [clients] [path]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const long pid = std::atol(argv[2]);
  const int connections = argc > 3 ? std::atoi(argv[3]) : 5000;
  const int clients = argc > 4 ? std::atoi(argv[4]) : 50;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  Probe probe(port, argc > 5 ? argv[5] : "/login");
  std::thread prober([&] { probe.run(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::uint64_t start = residentKiB(pid);

  probe.phase = flood;
  std::vector<int> idle;
  for (int i = 0; i < connections; ++i) {
    // 127.0.4.1 and on: clients of their own, apart from the probe's 127.0.0.1.
    const int fd = bench::connectLoopback(port, (127U << 24) | (4U << 16) | (1U + i % clients));
    if (fd >= 0) {
      idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a flood of a second or so
  }
  probe.phase = held;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  probe.phase = over;
  prober.join();
  const std::uint64_t end = residentKiB(pid);

  int stillOpen = 0;
  for (const int fd : idle) {
    stillOpen += closedByServer(fd) ? 0 : 1;
  }
  std::printf(
      "%d connections from %d clients, %d still open; resident %llu -> %llu KiB: "
      "%.0f bytes per open connection\n",
      connections, clients, stillOpen, static_cast<unsigned long long>(start),
      static_cast<unsigned long long>(end),
      stillOpen > 0 ? static_cast<double>(end - start) * 1024 / stillOpen : 0.0);
  report("idle", probe.latencies[before]);
  report("flood", probe.latencies[flood]);
  report("held", probe.latencies[held]);
  std::printf("probe reconnects: %d\n", probe.reconnects);
  for (const int fd : idle) {
    ::close(fd);
  }
  return 0;
}
