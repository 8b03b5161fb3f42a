// A wake-all of 10,000 machines against a bare loop of the same socket calls, with the default
// target and with two wake targets, and the latency of other clients' requests while wake-alls
// to the two targets run. It broadcasts, so it first moves itself into a network namespace of
// its own (loopback, a veth pair with the default route, two more for the targets' subnets) and
// refuses to run where it cannot make one. Run by hand, as root, on an otherwise idle machine:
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

#include "bench_client.hpp"
#include "http/router.hpp"
#include "machines.hpp"
#include "registry/endpoints.hpp"
#include "registry/machine_registry.hpp"
#include "server/server.hpp"
#include "service/service.hpp"
#include "wake/endpoints.hpp"
#include "wake/wake_targets.hpp"

using namespace lupre;

namespace {

using bench::Connection;
using bench::percentile;

using Clock = std::chrono::steady_clock;

constexpr int machineCount = 10'000;
constexpr int probeClients = 4;
constexpr auto probePause = std::chrono::milliseconds(1);
constexpr const char* twoTargets = "198.51.100.255, 203.0.113.255:7";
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
      "ip link set lupre1 up && ip route add default dev lupre0 && "
      "ip link add lupre2 type veth peer name lupre3 && "
      "ip address add 198.51.100.1/24 dev lupre2 && ip link set lupre2 up && "
      "ip link set lupre3 up && ip link add lupre4 type veth peer name lupre5 && "
      "ip address add 203.0.113.1/24 dev lupre4 && ip link set lupre4 up && "
      "ip link set lupre5 up");
  if (status != 0) {
    std::fprintf(stderr, "cannot set up the private network\n");
    std::exit(1);
  }
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<sockaddr_in> destinationsOf(const wake::WakeTargets& targets) {
  std::vector<sockaddr_in> destinations;
  for (const base::DatagramTarget& target : targets) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(target.port);
    destination.sin_addr.s_addr = htonl(target.address);
    destinations.push_back(destination);
  }
  return destinations;
}

// The yardstick: the same calls per machine, in plain C, with nothing around them: a socket
// with broadcast permission, one sendto per target, the close.
void runBareLoop(const unsigned char (&packet)[102], const std::vector<sockaddr_in>& destinations) {
  for (int i = 0; i < machineCount; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    for (const sockaddr_in& destination : destinations) {
      if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&destination),
                   sizeof destination) != sizeof packet) {
        throw std::runtime_error("bare sendto failed");
      }
    }
    ::close(fd);
  }
}

// One wake-all with these targets, as the route's handler does it.
double timeHandler(const http::Request& wakeAll, const registry::MachineRegistry& registry,
                   const wake::WakeTargets& targets) {
  const auto start = Clock::now();
  http::Response response;
  wake::answerWakeAll(response, wakeAll, registry, targets);
  return millisecondsSince(start);
}

http::Request makeWakeAllRequest() {
  http::Request request;
  request.method = "GET";
  request.path = "/wakeall";
  request.target = "/wakeall";
  request.headers.add("Cookie", std::string("session=") + token);
  return request;
}

// Other clients, each asking for one path again and again on its own connection, with a short
// pause between requests: half of them GET /list, the others wake one machine each. Their
// latencies while `busy` is set, per kind.
class Probes {
 public:
  Probes(unsigned short port, const std::atomic<bool>& busy, const std::atomic<bool>& done)
      : latencies_(probeClients) {
    for (int client = 0; client < probeClients; ++client) {
      threads_.emplace_back([this, port, client, &busy, &done] {
        Connection connection(port);
        const std::string path =
            isListClient(client) ? "/list" : "/wake/" + bench::machineName(client);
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

  // The latencies of the /list clients (true) or of the wake clients (false).
  std::vector<double> join(bool list) {
    threads_.clear();
    std::vector<double> all;
    for (int client = 0; client < probeClients; ++client) {
      if (isListClient(client) == list) {
        all.insert(all.end(), latencies_[client].begin(), latencies_[client].end());
      }
    }
    return all;
  }

 private:
  static bool isListClient(int client) { return client % 2 == 0; }

  std::vector<std::vector<double>> latencies_;
  std::vector<std::jthread> threads_;
};

void printLatencies(const char* what, const std::vector<double>& latencies) {
  if (!latencies.empty()) {
    std::printf("  %-16s %6zu requests, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", what,
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1.0));
  }
}

void printRatio(const char* what, const std::vector<double>& times, double bareMedian) {
  std::printf("  %-56s %8.1f ms  (%.2fx)\n", what, percentile(times, 0.5),
              percentile(times, 0.5) / bareMedian);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  enterPrivateNetwork();
  service::Service service;
  service.sessions.insert(token, "admin");
  service.registry.replaceAll(bench::numberedMachines(machineCount));
  const wake::WakeTargets oneTarget(wake::defaultWakeTargets().begin(),
                                    wake::defaultWakeTargets().end());
  const wake::WakeTargets bothTargets = wake::parseWakeTargets(twoTargets).value();
  // The per-machine lines go nowhere; their write calls still count.
  const int devNull = ::open("/dev/null", O_WRONLY);
  const int console = ::dup(STDOUT_FILENO);
  ::dup2(devNull, STDOUT_FILENO);

  unsigned char packet[102];
  std::fill(std::begin(packet), std::end(packet), 0xFF);
  std::vector<double> bareOne;
  std::vector<double> handlerOne;
  std::vector<double> bareTwo;
  std::vector<double> handlerTwo;
  const http::Request wakeAll = makeWakeAllRequest();
  // Side by side in each round, so that a busy moment of the machine touches all alike.
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    runBareLoop(packet, destinationsOf(oneTarget));
    bareOne.push_back(millisecondsSince(start));
    handlerOne.push_back(timeHandler(wakeAll, service.registry, oneTarget));
    start = Clock::now();
    runBareLoop(packet, destinationsOf(bothTargets));
    bareTwo.push_back(millisecondsSince(start));
    handlerTwo.push_back(timeHandler(wakeAll, service.registry, bothTargets));
  }

  // Through the server, as the service routes these paths, to the two targets.
  service.wakeTargets = bothTargets;
  http::Router router;
  router.handle(
      "/list",
      [&service](http::Response& response, const http::Request& request) {
        return registry::listHandler(response, request, service.registry);
      },
      http::Pace::quick);
  router.handle(
      "/wake/",
      [&service](http::Response& response, const http::Request& request) {
        return wake::answerWake(response, request, service.registry, service.wakeTargets);
      },
      http::Pace::quick);
  router.handle(
      "/wakeall",
      [&service](http::Response& response, const http::Request& request) {
        wake::answerWakeAll(response, request, service.registry, service.wakeTargets);
      },
      http::Pace::waits);
  server::Server server(router, {"0", false, "", ""});
  if (const base::Status listening = server.listen(); !listening.ok()) {
    throw std::runtime_error(listening.error().text());
  }
  server.start();
  std::atomic<bool> busy = false;
  std::atomic<bool> done = false;
  std::vector<double> served;
  std::vector<double> listLatencies;
  std::vector<double> wakeLatencies;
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
    listLatencies = probes.join(true);
    wakeLatencies = probes.join(false);
  }
  server.stop();
  ::dup2(console, STDOUT_FILENO);

  std::printf("wake-all of %d machines, median of %d rounds\n", machineCount, rounds);
  std::printf("to 255.255.255.255:9\n");
  const double bareOneMedian = percentile(bareOne, 0.5);
  std::printf("  %-56s %8.1f ms\n", "bare C loop (socket, setsockopt, sendto, close)",
              bareOneMedian);
  printRatio("answerWakeAll called directly", handlerOne, bareOneMedian);
  std::printf("to %s\n", twoTargets);
  const double bareTwoMedian = percentile(bareTwo, 0.5);
  std::printf("  %-56s %8.1f ms\n", "bare C loop (socket, setsockopt, 2 sendto, close)",
              bareTwoMedian);
  printRatio("answerWakeAll called directly", handlerTwo, bareTwoMedian);
  printRatio("GET /wakeall through the server, whole answer", served, bareTwoMedian);
  std::printf("other clients during the wake-alls to the two targets:\n");
  printLatencies("GET /list", listLatencies);
  printLatencies("GET /wake/<name>", wakeLatencies);
  return 0;
}
