// TLS handshakes per second against a server on 127.0.0.1:PORT: CLIENTS threads, each of
// which connects, makes a handshake, sends "GET /login" with "Connection: close", reads the
// answer to its end and closes, over and over for SECONDS. Prints the rate, the p50 and p99 of
// one whole round, the failures and how many handshakes resumed. VERSION "1.2" or "1.3" holds
// the client to that TLS version ("any": the newest both speak): the two differ in the server's
// work beyond the signature (1.3 derives more keys and sends session tickets after the
// handshake), so servers are only compared at the same version. By default every handshake is
// a full one (no session is kept); with "resume" each client comes back with the session of
// its previous connection, as a returning browser does, and only its first handshake is full.
//   handshake_bench PORT [clients=64] [seconds=5] [version=any] [full|resume]

#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view request =
    "GET /login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

// One connection from connect to close; false when any step failed. With `session` not null,
// offers *session and leaves there the session to come back with next time.
bool oneRound(SSL_CTX* context, unsigned short port, SSL_SESSION** session, bool& resumed) {
  const int fd = bench::connectLoopback(port);
  if (fd < 0) {
    return false;
  }
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  if (session != nullptr && *session != nullptr) {
    SSL_set_session(ssl, *session);
  }
  bool ok = SSL_connect(ssl) == 1;
  resumed = ok && SSL_session_reused(ssl) == 1;
  ok = ok && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0;
  // The answer's first bytes must be a status line; the rest is read until the close.
  char buffer[16384];
  int n = ok ? SSL_read(ssl, buffer, sizeof buffer) : 0;
  ok = ok && n >= 9 && std::string_view(buffer, 9) == "HTTP/1.1 ";
  while (ok && n > 0) {
    n = SSL_read(ssl, buffer, sizeof buffer);
  }
  if (ok && session != nullptr) {
    // Without its close_notify, a client marks the session as not to be resumed.
    SSL_shutdown(ssl);
    SSL_SESSION_free(*session);
    *session = SSL_get1_session(ssl);
  }
  SSL_free(ssl);
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [clients] [seconds] [1.2|1.3|any] [full|resume]\n",
                 argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
  const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  const bool resume = argc > 5 && std::string_view(argv[5]) == "resume";

  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  // Each client keeps its own session, not the library's cache.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  if (!resume) {
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);  // every round a full handshake
  }
  if (argc > 4 && std::string_view(argv[4]) != "any") {
    const std::string version = argv[4];
    const int number = version == "1.2" ? TLS1_2_VERSION : version == "1.3" ? TLS1_3_VERSION : 0;
    if (number == 0) {
      std::fprintf(stderr, "version must be 1.2, 1.3 or any, not %s\n", argv[4]);
      return 2;
    }
    SSL_CTX_set_min_proto_version(context, number);
    SSL_CTX_set_max_proto_version(context, number);
  }

  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::atomic<long> failures{0};
  std::atomic<long> resumed{0};
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      auto& mine = latencies[static_cast<std::size_t>(i)];
      SSL_SESSION* session = nullptr;
      while (Clock::now() < end) {
        const auto start = Clock::now();
        bool reused = false;
        if (oneRound(context, port, resume ? &session : nullptr, reused)) {
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          resumed.fetch_add(reused ? 1 : 0);
        } else {
          failures.fetch_add(1);
        }
      }
      SSL_SESSION_free(session);
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::vector<double> all;
  for (const auto& mine : latencies) {
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::printf("handshakes: %.0f/s, p50 %.2f ms, p99 %.2f ms, %ld failed, %ld resumed of %zu\n",
              static_cast<double>(all.size()) / seconds, bench::percentile(all, 0.5),
              bench::percentile(all, 0.99), failures.load(), resumed.load(), all.size());
  SSL_CTX_free(context);
  return 0;
}
