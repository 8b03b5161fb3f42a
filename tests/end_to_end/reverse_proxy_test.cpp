// The service binary behind Debian's nginx, which terminates TLS and passes requests on by
// plain HTTP, all inside a private network namespace that the test program makes: each client
// has a loopback address of its own (127.0.0.2, 127.0.0.3, ...), and the proxy is 127.0.0.1.
// With LUPRE_TRUSTED_PROXIES naming the proxy, each client is counted and logged as itself and
// the page's https origin is its own; without it, every client is the proxy, as before. From a
// peer that is not trusted, forwarding fields change nothing: no client chooses its own key.
#include "support/reverse_proxy.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace testing_support;

const bool privateNetwork = usePrivateNetwork();

constexpr char password[] = "proxy pass";
const std::string clientA = "127.0.0.2";
const std::string clientB = "127.0.0.3";

class ReverseProxyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    proxy.reset();
    if (service) {
      EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
    }
  }

  // The service as the README sets it up behind a proxy, with `environment` besides.
  void startService(Environment environment) {
    environment["LUPRE_PRODUCTIVE"] = "true";
    environment["LUPRE_FORCEINSECURECOOKIE"] = "true";
    environment["LUPRE_DB"] = (work / "machines.json").string();
    service = std::make_unique<RunningService>(
        work.path(), ServiceSettings{.password = password, .environment = environment});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
  }

  void startProxy() {
    if (!ReverseProxy::installed()) {
      GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    }
    proxy = std::make_unique<ReverseProxy>(work.path(), service->port());
    ASSERT_TRUE(proxy->waitUntilServing()) << proxy->errors();
  }

  // A request from `from` through the proxy, or, with no proxy, to the service directly.
  Reply send(const std::string& from, const std::string& method, const std::string& target,
             std::vector<std::string> headers = {}, const std::string& body = "") const {
    FetchOptions options;
    options.method = method;
    options.source = from;
    options.headers = std::move(headers);
    if (method == "POST") {
      options.headers.push_back("Content-Type: application/x-www-form-urlencoded");
      options.body = body;
    }
    return fetch(proxy ? proxy->origin() + target : service->url(target), options);
  }

  Reply logIn(const std::string& from, const std::string& secret,
              std::vector<std::string> headers = {}) const {
    return send(from, "POST", "/login", std::move(headers),
                "username=root&password=" + formEncoded(secret));
  }

  // Five failures lock `from` out: the fifth still gets 401, the next request 429.
  void lockOut(const std::string& from) const {
    for (int failure = 1; failure <= 5; ++failure) {
      EXPECT_EQ(logIn(from, "wrong").status, 401) << from << ", failure " << failure;
    }
  }

  TempDir work;
  std::unique_ptr<RunningService> service;
  std::unique_ptr<ReverseProxy> proxy;
};

TEST_F(ReverseProxyTest, EachClientBehindTheProxyIsCountedAndNamedAsItself) {
  startService({{"LUPRE_TRUSTED_PROXIES", "::1, 127.0.0.1"}});
  startProxy();
  lockOut(clientA);
  const Reply locked = logIn(clientA, password);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body, "Zu viele Fehlversuche. Bitte versuch es später erneut.\n");

  const Reply login = logIn(clientB, password);
  ASSERT_EQ(login.status, 303) << login.body;
  // The browser used https: the cookie says so, whatever the transport behind the proxy.
  const std::string setCookie = login.header("Set-Cookie");
  EXPECT_NE(setCookie.find("; Secure"), std::string::npos) << setCookie;
  const std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';'));

  // The page's own https origin is the service's own; another site's is not.
  const Reply added = send(clientB, "POST", "/add", {cookie, "Origin: " + proxy->origin()},
                           "name=Lab&mac=aa:bb:cc:dd:ee:66");
  EXPECT_EQ(added.status, 303) << added.body;
  const Reply foreign = send(clientB, "POST", "/add", {cookie, "Origin: https://evil.example"},
                             "name=Evil&mac=aa:bb:cc:dd:ee:77");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "cross-site request refused\n");
  const Reply listed = send(clientB, "GET", "/list", {cookie});
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find("\"Lab\""), std::string::npos) << listed.body;
  EXPECT_EQ(listed.body.find("Evil"), std::string::npos) << listed.body;

  const std::string errors = service->errors();
  EXPECT_EQ(linesHolding(errors, " login: client 127.0.0.2 locked out after 5 failed logins"), 1U)
      << errors;
  EXPECT_EQ(linesHolding(errors, " login: 127.0.0.3 logged in"), 1U) << errors;
  EXPECT_EQ(errors.find("127.0.0.1"), std::string::npos) << errors;
}

TEST_F(ReverseProxyTest, WithoutTheSettingEveryClientIsTheProxy) {
  startService({{"LUPRE_TRUSTED_PROXIES", ""}});
  startProxy();
  const Reply login = logIn(clientB, password);
  ASSERT_EQ(login.status, 303) << login.body;
  const std::string setCookie = login.header("Set-Cookie");
  const std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';'));
  EXPECT_EQ(setCookie.find("; Secure"), std::string::npos) << setCookie;
  lockOut(clientA);
  EXPECT_EQ(logIn(clientB, password).status, 429);
  // Nor does the forwarded scheme count: the page's https origin is not the service's own.
  EXPECT_EQ(send(clientB, "POST", "/add", {cookie, "Origin: " + proxy->origin()},
                 "name=Lab&mac=aa:bb:cc:dd:ee:66")
                .status,
            403);
  const std::string errors = service->errors();
  EXPECT_EQ(linesHolding(errors, " login: 127.0.0.1:"), 1U) << errors;  // logged in
  EXPECT_EQ(linesHolding(errors, " login: client 127.0.0.1 locked out"), 1U) << errors;
  EXPECT_EQ(errors.find("127.0.0.2"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("127.0.0.3"), std::string::npos) << errors;
}

// Sent straight to the service from an address that the setting does not name, or with no
// setting at all: the forged fields name a client that is locked out, then a new one at every
// guess.
TEST_F(ReverseProxyTest, ForwardingFieldsFromAPeerNotTrustedChangeNothing) {
  for (const char* setting : {"127.0.0.1", ""}) {
    SCOPED_TRACE(setting);
    TempDir run;
    Environment environment;
    if (*setting != '\0') {
      environment["LUPRE_TRUSTED_PROXIES"] = setting;
    }
    service = std::make_unique<RunningService>(
        run.path(), ServiceSettings{.password = password, .environment = environment});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();

    lockOut("127.0.0.4");
    const std::vector<std::string> namingTheLockedOut = {
        "X-Forwarded-For: 127.0.0.4", "Forwarded: for=127.0.0.4", "X-Forwarded-Proto: https"};
    EXPECT_EQ(logIn("127.0.0.5", password, namingTheLockedOut).status, 303);

    for (int guess = 1; guess <= 5; ++guess) {
      const std::string forged = "198.51.100." + std::to_string(guess);
      EXPECT_EQ(
          logIn("127.0.0.6", "wrong", {"X-Forwarded-For: " + forged, "Forwarded: for=" + forged})
              .status,
          401);
    }
    EXPECT_EQ(logIn("127.0.0.6", password,
                    {"X-Forwarded-For: 198.51.100.6", "Forwarded: for=198.51.100.6"})
                  .status,
              429);
    const std::string errors = service->errors();
    EXPECT_EQ(linesHolding(errors, " login: client 127.0.0.6 locked out"), 1U) << errors;
    EXPECT_EQ(errors.find("198.51.100."), std::string::npos) << errors;
    EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
    service.reset();
  }
}

TEST_F(ReverseProxyTest, AFaultySettingEndsTheStartNamingTheItem) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1, localhost", R"(LUPRE_TRUSTED_PROXIES: "localhost": not an IP address)"},
      {"10.0.0.0/33", R"(LUPRE_TRUSTED_PROXIES: "10.0.0.0/33": prefix not a number from 0 to 32)"},
      {"192.168.1.5/24", R"(LUPRE_TRUSTED_PROXIES: "192.168.1.5/24": bits set beyond the prefix)"},
  };
  for (const auto& [setting, line] : cases) {
    SCOPED_TRACE(setting);
    RunningService faulty(
        work.path(),
        ServiceSettings{.password = password, .environment = {{"LUPRE_TRUSTED_PROXIES", setting}}});
    EXPECT_EQ(faulty.waitForExit(), 1);
    const std::string errors = faulty.errors();
    EXPECT_EQ(linesHolding(errors, std::string(" ") + line + "\n"), 1U) << errors;
    EXPECT_EQ(errors.find("WoL server listening"), std::string::npos) << errors;
  }
}

}  // namespace
