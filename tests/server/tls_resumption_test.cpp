// TLS sessions resume on whichever I/O loop takes the reconnection, by ticket over TLS 1.2 and
// 1.3, and a ticket from another run of the server is refused with a full handshake.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/thread_priority.hpp"
#include "http/router.hpp"
#include "support/process.hpp"
#include "support/raw_http2.hpp"
#include "support/running_server.hpp"

using namespace lupre;

namespace {

using testing_support::RunningServer;

constexpr unsigned wantedLoops = 8;

struct SessionFree {
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using Session = std::unique_ptr<SSL_SESSION, SessionFree>;

// What a client saw of one HTTP/1.1 connection.
struct Visit {
  bool resumed = false;
  std::string answer;
  Session session;  // the one to come back with
};

// One HTTPS connection that asks for "/small" over HTTP/1.1 and reads the answer to the close.
Visit visit(unsigned short port, int version, SSL_SESSION* offered) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, version);
  SSL_CTX_set_max_proto_version(context, version);
  static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(context, alpn, sizeof(alpn));
  const int fd = testing_support::connectLoopback(port);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  if (offered != nullptr) {
    SSL_set_session(ssl, offered);
  }
  Visit seen;
  if (fd >= 0 && SSL_connect(ssl) == 1) {
    seen.resumed = SSL_session_reused(ssl) == 1;
    const std::string request = "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    char buffer[4096];
    int n = 0;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
      seen.answer.append(buffer, static_cast<std::size_t>(n));
    }
    // A TLS 1.3 ticket comes after the handshake: it has been read with the answer. A client
    // that leaves without its close_notify marks its session as not to be resumed.
    SSL_shutdown(ssl);
    seen.session.reset(SSL_get1_session(ssl));
  }
  SSL_free(ssl);
  if (fd >= 0) {
    ::close(fd);
  }
  SSL_CTX_free(context);
  ERR_clear_error();
  return seen;
}

bool answeredSmall(const std::string& answer) {
  return answer.starts_with("HTTP/1.1 200 ") && answer.ends_with("\r\n\r\nsmall");
}

// The server makes as many I/O loops as the CPUs it may run on, which threads inherit: this
// narrows the test thread to 8 of its CPUs (all of them on a smaller machine) while a server
// is made, and then gives the rest back.
class NarrowedCpus {
 public:
  NarrowedCpus() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    unsigned kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < wantedLoops; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof narrowed, &narrowed);
  }
  ~NarrowedCpus() { sched_setaffinity(0, sizeof saved_, &saved_); }
  NarrowedCpus(const NarrowedCpus&) = delete;
  NarrowedCpus& operator=(const NarrowedCpus&) = delete;

 private:
  cpu_set_t saved_;
};

http::Router smallRouter() {
  http::Router router;
  router.handle("/small", [](http::Response& response, const http::Request&) {
    response.headers.set("Content-Type", "text/plain");
    response.body.write("small");
  });
  return router;
}

std::unique_ptr<RunningServer> serverOnEightLoops(const http::Router& router) {
  const NarrowedCpus narrowed;
  EXPECT_LE(base::usableCpuCount(), wantedLoops);
  return std::make_unique<RunningServer>(router, true);
}

class TlsResumption : public ::testing::TestWithParam<int> {
 protected:
  http::Router router = smallRouter();
  std::unique_ptr<RunningServer> server = serverOnEightLoops(router);
};

// Connections go to the loops in turn: the first connection's loop issues the ticket, and the
// eight after it land on each of the eight loops, alternating HTTP/1.1 and HTTP/2.
TEST_P(TlsResumption, ASessionResumesOnEveryLoop) {
  const int version = GetParam();
  const Visit first = visit(server->port(), version, nullptr);
  ASSERT_TRUE(answeredSmall(first.answer)) << first.answer;
  ASSERT_TRUE(first.session);
  EXPECT_FALSE(first.resumed);
  for (unsigned i = 0; i < wantedLoops; ++i) {
    // A copy each time: a client that leaves without its close_notify (the HTTP/2 one) marks
    // the session it used as not to be offered again.
    const Session offered(SSL_SESSION_dup(first.session.get()));
    if (i % 2 == 0) {
      const Visit again = visit(server->port(), version, offered.get());
      EXPECT_TRUE(again.resumed) << "HTTP/1.1 reconnection " << i;
      EXPECT_TRUE(answeredSmall(again.answer)) << again.answer;
    } else {
      testing_support::RawHttp2Client again(server->port(), offered.get(), version);
      EXPECT_TRUE(again.resumed()) << "HTTP/2 reconnection " << i;
      again.sendHeaders(
          1, {{":method", "GET"}, {":scheme", "https"}, {":authority", "x"}, {":path", "/small"}},
          true);
      const auto outcome = again.read({1});
      ASSERT_EQ(outcome.streams.count(1), 1u);
      EXPECT_EQ(outcome.streams.at(1).status, 200);
      EXPECT_EQ(outcome.streams.at(1).body, "small");
    }
  }
}

TEST_P(TlsResumption, ATicketOfAnotherRunIsRefusedWithAFullHandshake) {
  const int version = GetParam();
  const Visit first = visit(server->port(), version, nullptr);
  ASSERT_TRUE(first.session);
  const RunningServer other(router, true);
  const Visit elsewhere = visit(other.port(), version, first.session.get());
  EXPECT_FALSE(elsewhere.resumed);
  EXPECT_TRUE(answeredSmall(elsewhere.answer)) << elsewhere.answer;
  // The new session it got resumes there.
  ASSERT_TRUE(elsewhere.session);
  EXPECT_TRUE(visit(other.port(), version, elsewhere.session.get()).resumed);
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsResumption, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const auto& info) {
                           return info.param == TLS1_2_VERSION ? "Tls12" : "Tls13";
                         });

}  // namespace
