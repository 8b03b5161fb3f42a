// Login throughput under a flood of correct logins, and how long another client's requests
// wait meanwhile. Run by hand on an otherwise idle machine:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUPRE_BENCH=ON
//   cmake --build build-bench --target login_bench && build-bench/bench/login_bench [seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "access/password.hpp"
#include "bench_client.hpp"
#include "http/router.hpp"
#include "server/server.hpp"
#include "server/thread_pools.hpp"
#include "service/routes.hpp"
#include "service/settings.hpp"

using namespace lupre;

namespace {

using bench::Answer;
using bench::Connection;
using bench::percentile;
using Clock = std::chrono::steady_clock;

// Each client is a thread with one connection and one login under way at a time, so at most 64
// logins wait on the server at once.
constexpr int floodClients = 64;
constexpr int maxLoginsPerClient = 100'000;  // bounds the flood also when bcrypt is very fast
constexpr auto probeInterval = std::chrono::milliseconds(5);
constexpr const char* password = "bench-password";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Built once before main and then only read, so the prober and all flood threads can send it
// without a lock. The password holds no character that form encoding would change, so it goes in
// as it is. The length is taken from the finished body: 38 bytes here.
const std::string loginRequest = [] {
  const std::string body = std::string("username=admin&password=") + password;
  return "POST /login HTTP/1.1\r\nHost: bench\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}();

// Latencies of the other client's requests, one series per probed path.
struct Probe {
  // The complete request text, session cookie included; main cuts the path back out of it for the
  // report.
  std::string request;
  // Compared byte for byte with each answer's body.
  std::string expectedBody;
  std::vector<double> idle;
  std::vector<double> flood;
};

void printLatencies(const char* label, const std::string& path, const std::vector<double>& ms) {
  // An empty series has no largest element to dereference below. The flood series stays empty when
  // the flood ends before the first probe, as with a run time of 0.
  if (ms.empty()) {
    return;
  }
  std::printf("%-18s %-6s p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%zu requests)\n", path.c_str(),
              label, percentile(ms, 0.5), percentile(ms, 0.99),
              *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const auto floodTime = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 5);
  service::Service service;
  service::Settings& settings = service.settings;
  settings.userName = "admin";
  // The same constant is hashed here and sent in loginRequest, so the flood takes the path of a
  // login that succeeds.
  auto hash = access::hashPassword(password);
  if (!hash.ok()) {
    std::fprintf(stderr, "%s\n", hash.error().text().c_str());
    return 1;
  }
  settings.passwordHash = hash.value();
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char staticRoot[] = "/tmp/login-bench-XXXXXX";
  if (::mkdtemp(staticRoot) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  settings.staticRoot = staticRoot;
  const std::string styles = "body { margin: 0 }\n";
  std::FILE* file = std::fopen((std::string(staticRoot) + "/probe.css").c_str(), "w");
  std::fputs(styles.c_str(), file);
  std::fclose(file);

  // Timed one after another on this thread before the server starts, so that no other load of this
  // program stretches the mean.
  constexpr int comparisons = 20;
  const auto comparing = Clock::now();
  for (int i = 0; i < comparisons; ++i) {
    if (!access::matchesPasswordHash(password, settings.passwordHash)) {
      std::fprintf(stderr, "the hash does not match its password\n");
      return 1;
    }
  }
  const double bcryptMs = millisecondsSince(comparing) / comparisons;
  const unsigned cpus = base::usableCpuCount();

  // The service's own route table, so that every route runs at the pace it has in service.
  http::Router router;
  service::registerRoutes(router, service);
  server::Server server(router, {"0", false, "", ""});
  if (const base::Status listening = server.listen(); !listening.ok()) {
    std::fprintf(stderr, "%s\n", listening.error().text().c_str());
    return 1;
  }
  server.start();

  Connection prober(server.boundPort());
  const Answer login = prober.exchange(loginRequest);
  if (login.status != 303) {
    std::fprintf(stderr, "login failed: %d\n", login.status);
    return 1;
  }
  // Keeps only the name and value: "session=abc; Path=/" becomes "session=abc". Without a
  // semicolon find gives npos and the whole text is kept.
  const std::string cookie = login.setCookie.substr(0, login.setCookie.find(';'));
  const auto probeOf = [&](const std::string& path, std::string expectedBody) {
    return Probe{"GET " + path + " HTTP/1.1\r\nHost: bench\r\nCookie: " + cookie + "\r\n\r\n",
                 std::move(expectedBody),
                 {},
                 {}};
  };
  std::vector<Probe> probes{probeOf("/list", "{}\n"), probeOf("/static/probe.css", styles)};
  // Runs on the main thread only, over the one prober connection, so the series need no lock. A
  // wrong status or body ends the run, since a quick refusal would otherwise pass for a good
  // latency.
  const auto probeOnce = [&](Probe& probe, std::vector<double>& into) {
    const auto start = Clock::now();
    const Answer answer = prober.exchange(probe.request);
    into.push_back(millisecondsSince(start));
    if (answer.status != 200 || answer.body != probe.expectedBody) {
      std::fprintf(stderr, "unexpected answer %d to %s", answer.status, probe.request.c_str());
      std::exit(1);
    }
  };
  for (int i = 0; i < 200; ++i) {
    for (Probe& probe : probes) {
      probeOnce(probe, probe.idle);
    }
  }

  std::atomic<long> logins = 0;
  std::atomic<long> refused = 0;
  const auto floodStart = Clock::now();
  const auto deadline = floodStart + floodTime;
  std::vector<std::thread> flood;
  for (int i = 0; i < floodClients; ++i) {
    // The index is captured by value because the loop goes on changing it; everything else is
    // shared by reference and outlives the threads, which are joined below.
    flood.emplace_back([&, i] {
      // Each from an address of its own: one client may have only as many logins in flight as
      // it has guesses left, and this measures the pool, not the lock-out.
      Connection connection(server.boundPort(), INADDR_LOOPBACK + 1 + i);
      // The deadline is looked at only between logins, so one already sent is still waited for and
      // counted.
      for (int n = 0; n < maxLoginsPerClient && Clock::now() < deadline; ++n) {
        (connection.exchange(loginRequest).status == 303 ? logins : refused)++;
      }
    });
  }
  // Let the flood fill the heavy pool before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (Clock::now() < deadline) {
    for (Probe& probe : probes) {
      probeOnce(probe, probe.flood);
    }
    std::this_thread::sleep_for(probeInterval);
  }
  for (std::thread& thread : flood) {
    thread.join();
  }
  // Taken after the joins rather than from floodTime: logins that finish past the deadline are in
  // the count, so their time has to be in the divisor.
  const double floodSeconds = millisecondsSince(floodStart) / 1000;
  server.stop();
  std::filesystem::remove_all(staticRoot);

  // The rate if every CPU did nothing but compare: 8 CPUs at 50 ms each would give 160 logins per
  // second.
  const double ideal = cpus * 1000.0 / bcryptMs;
  const double measured = static_cast<double>(logins) / floodSeconds;
  std::printf("CPUs usable: %u; one bcrypt comparison (cost 10): %.1f ms\n", cpus, bcryptMs);
  std::printf("logins/s with %d clients over %.1f s: %.0f of an ideal %.0f (%.0f%%); %ld refused\n",
              floodClients, floodSeconds, measured, ideal, 100 * measured / ideal, refused.load());
  for (const Probe& probe : probes) {
    // Skips the 4 characters of "GET " and stops at the next space: in "GET /list HTTP/1.1" that
    // space is at 9, which leaves 5 characters, "/list".
    const std::string path = probe.request.substr(4, probe.request.find(' ', 4) - 4);
    printLatencies("idle", path, probe.idle);
    printLatencies("flood", path, probe.flood);
  }
}
