/*
 * Drives login, guard and logout through a running server on the loopback addresses and checks
 * statuses, fields, cookies and log lines. The parameterised fixture wires three routes to one
 * session table and one lockout, so a cookie from /login opens /secret until /logout ends it, and
 * wrong guesses block /login. The burst test has its own server and a clock it can move, to step
 * past lock-outs without waiting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "access/guard.hpp"
#include "access/lockout.hpp"
#include "access/login.hpp"
#include "access/login_page.hpp"
#include "access/logout.hpp"
#include "bcrypt_hash.hpp"
#include "http/router.hpp"
#include "support/client.hpp"
#include "support/login_burst.hpp"
#include "support/process.hpp"
#include "support/running_server.hpp"
#include "support/transport.hpp"
#include "wake/output_capture.hpp"

using namespace lupre;

namespace {

using testing_support::fetch;
using testing_support::FetchOptions;
using testing_support::Reply;

// A route of the test's own, guarded like the service's protected routes.
void secretHandler(http::Response& response, const http::Request&) {
  response.headers.set("Content-Type", "text/plain");
  response.body.write(std::string_view("hinter der Tür\n"));
}

using testing_support::Transport;

class AccessEndToEnd : public ::testing::TestWithParam<Transport> {
 protected:
  // Hashed once for the suite, since bcrypt is slow by design; the tests only read it.
  static void SetUpTestSuite() { passwordHash_ = makeBcryptHash("geheim"); }

  // Each test has tables of its own, so every client key starts fresh.
  AccessEndToEnd() {
    // This body runs after the members are constructed, the server included, but before a test
    // body sends its first request.
    router.handle("/login", [this](http::Response& response, const http::Request& request) {
      return access::answerLogin(
          response, request,
          {"admin", passwordHash_, false, [] { return false; }, lockout, sessions});
    });
    router.handle(
        "/logout",
        [this](http::Response& response, const http::Request& request) {
          access::logoutHandler(response, request, sessions);
        },
        http::Pace::quick);
    router.handle("/secret", access::needsSession(sessions, secretHandler), http::Pace::quick);
  }

  // The URL of `path` on the server, by its IPv4 or IPv6 loopback address.
  std::string url(const std::string& path, bool ipv6 = false) const {
    const std::string scheme = GetParam().tls ? "https://" : "http://";
    return scheme + (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(server.port()) + path;
  }
  Reply send(const std::string& method, const std::string& path,
             std::vector<std::string> headers = {}, std::optional<std::string> body = {},
             bool ipv6 = false) {
    FetchOptions options;
    options.method = method;
    options.headers = std::move(headers);
    options.body = std::move(body);
    options.http2 = GetParam().http2;
    Reply reply = fetch(url(path, ipv6), options);
    // 20 stands for HTTP/2 and 11 for HTTP/1.1, so a connection that fell back to the other
    // version fails here rather than passing under the wrong transport's name.
    EXPECT_EQ(reply.httpVersion, GetParam().http2 ? 20 : 11);
    return reply;
  }
  Reply post(const std::string& path, std::string body, std::vector<std::string> headers = {},
             bool ipv6 = false) {
    headers.push_back("Content-Type: application/x-www-form-urlencoded");
    return send("POST", path, std::move(headers), std::move(body), ipv6);
  }
  Reply get(const std::string& path, std::vector<std::string> headers = {}) {
    return send("GET", path, std::move(headers));
  }

  static inline std::string passwordHash_;
  access::SessionTable sessions;
  access::LoginLockout lockout;
  http::Router router;
  // Declared last so that it is destroyed first, while the router, the session table and the
  // lockout its handlers refer to still exist.
  testing_support::RunningServer server{router, GetParam().tls};
};

TEST_P(AccessEndToEnd, PageLoginGuardAndLogout) {
  const Reply page = get("/login");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_EQ(page.body, access::loginPage);
  FetchOptions head;
  head.head = true;
  head.http2 = GetParam().http2;
  const Reply headPage = fetch(url("/login"), head);
  EXPECT_EQ(headPage.status, 200);
  EXPECT_EQ(headPage.header("Content-Type"), "text/html");
  EXPECT_EQ(headPage.body, "");

  const Reply turnedAway = get("/secret");
  EXPECT_EQ(turnedAway.status, 303);
  EXPECT_EQ(turnedAway.header("Location"), "/login");

  const Reply refused = post("/login", "username=admin&password=falsch");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, "Login fehlgeschlagen\n");
  EXPECT_FALSE(refused.hasHeader("Set-Cookie"));

  const Reply login = post("/login", "username=admin&password=geheim");
  EXPECT_EQ(login.status, 303);
  EXPECT_EQ(login.header("Location"), "/manage");
  const std::string cookie = login.header("Set-Cookie");
  // The cookie text without a token is 40 characters and the token 64, so 104 over plain HTTP; TLS
  // adds the 8 of "; Secure" for 112. The assertion ends the test early because the steps below
  // need this cookie.
  ASSERT_EQ(cookie.size(), std::string("session=; Path=/; HttpOnly; SameSite=Lax").size() + 64 +
                               (GetParam().tls ? 8 : 0))
      << cookie;
  EXPECT_TRUE(cookie.ends_with(GetParam().tls ? "; Path=/; HttpOnly; Secure; SameSite=Lax"
                                              : "; Path=/; HttpOnly; SameSite=Lax"))
      << cookie;
  // A client sends back only name and value, so the attributes from the first semicolon on are cut
  // off.
  const std::string presented = "Cookie: " + cookie.substr(0, cookie.find(';'));

  const Reply inside = get("/secret", {presented});
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, "hinter der Tür\n");

  const Reply logout = get("/logout", {presented});
  EXPECT_EQ(logout.status, 303);
  EXPECT_EQ(logout.header("Location"), "/");
  EXPECT_EQ(
      logout.headerValues("Set-Cookie"),
      std::vector<std::string>{"session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax"});

  // The client still presents the old cookie here, so the redirect shows that the session ended in
  // the server's table and not just in the browser.
  const Reply afterwards = get("/secret", {presented});
  EXPECT_EQ(afterwards.status, 303);
  EXPECT_EQ(afterwards.header("Location"), "/login");
}

TEST_P(AccessEndToEnd, ALockedOutClientGets429ForEveryMethod) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(post("/login", "username=admin&password=falsch").status, 401);
  }
  // The escapes are the UTF-8 bytes of one letter; the second ends before the t because that is no
  // hex digit.
  const std::string locked = "Zu viele Fehlversuche. Bitte versuch es sp\xC3\xA4ter erneut.\n";
  const Reply correct = post("/login", "username=admin&password=geheim");
  EXPECT_EQ(correct.status, 429);
  EXPECT_EQ(correct.body, locked);
  EXPECT_EQ(correct.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(get("/login").status, 429);
  EXPECT_EQ(send("PUT", "/login").status, 429);
  EXPECT_EQ(send("DELETE", "/login").status, 429);
}

TEST_P(AccessEndToEnd, IPv6AndIPv4ClientsAreCountedApart) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(post("/login", "username=admin&password=falsch", {}, true).status, 401);
  }
  EXPECT_EQ(post("/login", "username=admin&password=geheim", {}, true).status, 429);
  EXPECT_EQ(post("/login", "username=admin&password=geheim").status, 303);
}

// A lock-out ends after ten minutes; on a clock that the test moves, a burst after it is over
// gets exactly one guess, which locks the client out again at once.
TEST(LoginBurstAfterTheLockOut, OneGuessDecides) {
  // Atomic because the server's threads may read the clock while the test moves it.
  std::atomic<std::chrono::steady_clock::duration> elapsed{};
  const auto start = std::chrono::steady_clock::now();
  access::LoginLockout lockout{[&] { return start + elapsed.load(); }};
  access::SessionTable sessions;
  const std::string hash = makeBcryptHash("burst secret");
  http::Router router;
  router.handle("/login", [&](http::Response& response, const http::Request& request) {
    return access::answerLogin(response, request,
                               {"root", hash, false, [] { return false; }, lockout, sessions});
  });
  const testing_support::RunningServer server{router, true};
  const std::vector<std::string> wrong(50, testing_support::loginTarget("wrong guess"));

  // Held in an optional so that the capture can end before the test does, once its text has been
  // read.
  std::optional<OutputCapture> log(std::in_place, STDERR_FILENO);
  std::vector<int> statuses = testing_support::burstOverHttp2(server.port(), wrong);
  EXPECT_EQ(testing_support::countOf(statuses, 401), 5);
  EXPECT_EQ(testing_support::countOf(statuses, 429), 45);

  // A lock-out is over at exactly its duration, with the count of 5 kept: one guess is let in,
  // fails as the sixth and locks again, and the other 49 get 429.
  elapsed = access::lockoutDuration;
  statuses = testing_support::burstOverHttp2(server.port(), wrong);
  EXPECT_EQ(statuses[0], 401);
  EXPECT_EQ(testing_support::countOf(statuses, 429), 49);
  EXPECT_EQ(lockout.failureCount("127.0.0.1"), 6);
  // One line per lock-out, not per refused guess, and never a guess's text.
  const std::string lines = log->text();
  log.reset();
  EXPECT_EQ(testing_support::linesHolding(lines, "login: client 127.0.0.1 locked out after 5 "), 1U)
      << lines;
  EXPECT_EQ(testing_support::linesHolding(lines, "login: client 127.0.0.1 locked out after 6 "), 1U)
      << lines;
  EXPECT_EQ(std::ranges::count(lines, '\n'), 2) << lines;
  EXPECT_EQ(lines.find("wrong guess"), std::string::npos) << lines;

  // The second lock-out began at one duration, so it ends at two.
  elapsed = 2 * access::lockoutDuration;
  std::vector<std::string> withRight = wrong;
  withRight[0] = testing_support::loginTarget("burst secret");
  statuses = testing_support::burstOverHttp2(server.port(), withRight);
  EXPECT_EQ(statuses[0], 303);  // the one guess, and the right one
  // The right guess sets the count of 6 back to 0, and wrong guesses of the same burst that are
  // let in after it count afresh. How many are depends on timing, so the count is held against the
  // 401s seen: three of them must leave a count of 3.
  EXPECT_EQ(lockout.failureCount("127.0.0.1"), testing_support::countOf(statuses, 401));
}

// The fields are name, TLS and HTTP/2; the name becomes the last part of each test's name.
INSTANTIATE_TEST_SUITE_P(Transports, AccessEndToEnd,
                         ::testing::Values(Transport{"Http1", false, false},
                                           Transport{"Https1", true, false},
                                           Transport{"Http2", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
