// A wake-all of 10,000 machines against a bare loop of the same socket calls, and the latency of
// other clients' requests while wake-alls run. It broadcasts, so it first moves itself into a
// network namespace of its own (loopback, a veth pair with the default route) and refuses to
// run where it cannot make one. Run by hand, as root, on an otherwise idle machine:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUPRE_BENCH=ON
//   cmake --build build-bench --target wake_all_bench && build-bench/bench/wake_all_bench [rounds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "access/session_table.hpp"
#include "bench_client.hpp"
#include "http/router.hpp"
#include "machines.hpp"
#include "registry/machine_registry.hpp"
#include "server/server.hpp"
#include "wake/endpoints.hpp"

namespace {

using bench::Connection;
using bench::percentile;

using Clock = std::chrono::steady_clock;

constexpr int machineCount = 10'000;
constexpr int probeClients = 4;
constexpr auto probePause = std::chrono::milliseconds(1);
constexpr const char* token = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
const std::string cookie = std::string("Cookie: session=") + token + "\r\n";

void enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    std::perror("unshare(CLONE_NEWNET); run as root");
    std::exit(1);
  }
  const int status = std::system(
      "ip link set lo up && ip link add lupre0 type veth peer name lupre1 && "
      "ip address add 192.0.2.1/24 dev lupre0 && ip link set lupre0 up && "
      "ip link set lupre1 up && ip route add default dev lupre0");
  if (status != 0) {
    std::fprintf(stderr, "cannot set up the private network\n");
    std::exit(1);
  }
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The yardstick: the same five calls per machine, in plain C, with nothing around them.
void runBareLoop(const unsigned char (&packet)[102]) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(9);
  destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  for (int i = 0; i < machineCount; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (::send(fd, packet, sizeof packet, 0) != sizeof packet) {
      throw std::runtime_error("bare send failed");
    }
    ::close(fd);
  }
}

http::Request makeWakeAllRequest() {
  http::Request request;
  request.method = "GET";
  request.path = "/wakeall";
  request.target = "/wakeall";
  request.headers.add("Cookie", std::string("session=") + token);
  return request;
}

// Other clients, each waking one machine again and again on its own connection, with a short
// pause between requests; their latencies while `busy` is set.
class Probes {
 public:
  Probes(unsigned short port, const std::atomic<bool>& busy, const std::atomic<bool>& done)
      : latencies_(probeClients) {
    for (int client = 0; client < probeClients; ++client) {
      threads_.emplace_back([this, port, client, &busy, &done] {
        Connection connection(port);
        const std::string path = "/wake/" + bench::machineName(client);
        while (!done.load()) {
          const bool during = busy.load();
          const auto start = Clock::now();
          if (connection.get(path, cookie).status != 200) {
            throw std::runtime_error("probe failed");
          }
          if (during && busy.load()) {
            latencies_[client].push_back(millisecondsSince(start));
          }
          std::this_thread::sleep_for(probePause);
        }
      });
    }
  }

  std::vector<double> join() {
    threads_.clear();
    std::vector<double> all;
    for (const auto& series : latencies_) {
      all.insert(all.end(), series.begin(), series.end());
    }
    return all;
  }

 private:
  std::vector<std::vector<double>> latencies_;
  std::vector<std::jthread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  enterPrivateNetwork();
  sessionTable().insert(token, "admin");
  machineRegistry().replaceAll(bench::numberedMachines(machineCount));
  // The per-machine lines go nowhere; their write calls still count.
  const int devNull = ::open("/dev/null", O_WRONLY);
  const int console = ::dup(STDOUT_FILENO);
  ::dup2(devNull, STDOUT_FILENO);

  unsigned char packet[102];
  std::fill(std::begin(packet), std::end(packet), 0xFF);
  std::vector<double> bare;
  std::vector<double> handler;
  const http::Request wakeAll = makeWakeAllRequest();
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    runBareLoop(packet);
    bare.push_back(millisecondsSince(start));
    start = Clock::now();
    http::Response response;
    wakeAllHandler(response, wakeAll);
    handler.push_back(millisecondsSince(start));
  }

  http::Router router;
  router.handle("/wake/", wakeHandler, http::Pace::waits);
  router.handle("/wakeall", wakeAllHandler, http::Pace::waits);
  http::Server server(router, {"0", false, "", ""});
  if (const Status listening = server.listen(); !listening.ok()) {
    throw std::runtime_error(listening.error().text());
  }
  server.start();
  std::atomic<bool> busy = false;
  std::atomic<bool> done = false;
  std::vector<double> served;
  std::vector<double> latencies;
  {
    Probes probes(server.boundPort(), busy, done);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Connection client(server.boundPort());
    for (int round = 0; round < rounds; ++round) {
      busy = true;
      const auto start = Clock::now();
      if (client.get("/wakeall", cookie).status != 200) {
        throw std::runtime_error("wake-all failed");
      }
      served.push_back(millisecondsSince(start));
      busy = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    latencies = probes.join();
  }
  server.stop();
  ::dup2(console, STDOUT_FILENO);

  const double bareMedian = percentile(bare, 0.5);
  std::printf("wake-all of %d machines, median of %d rounds\n", machineCount, rounds);
  std::printf("  bare C loop (socket, setsockopt, connect, send, close)  %8.1f ms\n", bareMedian);
  std::printf("  wakeAllHandler called directly                           %8.1f ms  (%.2fx)\n",
              percentile(handler, 0.5), percentile(handler, 0.5) / bareMedian);
  std::printf("  GET /wakeall through the server, whole answer            %8.1f ms  (%.2fx)\n",
              percentile(served, 0.5), percentile(served, 0.5) / bareMedian);
  if (!latencies.empty()) {
    std::printf(
        "other clients' GET /wake/<name> during the wake-alls: %zu requests, p50 %.2f ms, "
        "p99 %.2f ms, max %.2f ms\n",
        latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
        percentile(latencies, 1.0));
  }
  return 0;
}
