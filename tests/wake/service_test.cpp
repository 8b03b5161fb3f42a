// The wake routes of the real service binary, logged in as a user would be, inside a private
// network namespace that the service inherits: the datagrams it broadcasts are caught on
// 0.0.0.0:9, and its console output is read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/certificate.hpp"
#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "wake/expected_packet.hpp"

namespace {

using namespace testing_support;

const bool privateNetwork = usePrivateNetwork();

const std::string packet55 = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6));
const std::string packet66 = magicPacketFor("\xAA\xBB\xCC\xDD\xEE\x66");
const std::string unreachable =
    "dial udp: dial udp 255.255.255.255:9: connect: network is unreachable";

struct Transport {
  const char* name;
  bool tls;  // and with it HTTP/2
};

// GoogleTest finds this by argument-dependent lookup and prints the name as the parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

// Each test gets its own service process, registry file, port and login; the test parameter
// decides between plain HTTP and TLS.
class WakeService : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // One machine has an address that cannot be parsed, and one has a name that needs escaping in
    // both URL and JSON.
    writeFile(work / "machines.json",
              R"({"Office PC":"00:11:22:33:44:55","bad":"zz","<a>&b":"aa-bb-cc-dd-ee-66"})");
    std::map<std::string, std::string> environment = {
        {"LUPRE_PASSWORD", "wake pass"},
        {"HTTP_PORT", std::to_string(port)},
        {"HTTP_TLS", GetParam().tls ? "true" : "false"},
    };
    if (GetParam().tls) {
      const CertificateFiles files = makeCertificate(work.path());
      environment["HTTP_TLS_CERTIFICATE"] = files.certificate.string();
      environment["HTTP_TLS_PRIVATEKEY"] = files.privateKey.string();
    }
    service = std::make_unique<Process>(serviceBinary(), std::vector<std::string>{}, environment,
                                        work.path());
    // The process needs time to start listening; a login sent earlier could be refused.
    ASSERT_TRUE(waitForPort(port)) << service->errors();
    FetchOptions login;
    login.method = "POST";
    login.headers = {"Content-Type: application/x-www-form-urlencoded"};
    // In a form body + stands for a space, so this is the password "wake pass" set above.
    login.body = "username=root&password=wake+pass";
    const Reply reply = fetch(url("/login"), login);
    ASSERT_EQ(reply.status, 303) << reply.body;
    const std::string setCookie = reply.header("Set-Cookie");
    // Keeps the name and value and drops the attributes: "session=x; Path=/" becomes "Cookie:
    // session=x". Without a semicolon find gives npos and the whole header value is kept.
    cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';'));
  }

  // Part of every test: the service has to end with status 0 on SIGTERM.
  void TearDown() override {
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait(), 0) << service->errors();
  }

  std::string url(const std::string& path) const {
    return std::string(GetParam().tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) +
           path;
  }

  // Adds the session cookie to the caller's headers; HTTP/2 is asked for only over TLS.
  Reply send(const std::string& method, const std::string& path,
             std::vector<std::string> headers = {}) const {
    FetchOptions options;
    options.method = method;
    options.headers = std::move(headers);
    options.headers.push_back(cookie);
    options.http2 = GetParam().tls;
    return fetch(url(path), options);
  }

  // Destroyed in reverse order, so the process object goes before the directory it was started
  // with.
  DatagramCapture capture;
  TempDir work;
  unsigned short port = freePort();
  std::unique_ptr<Process> service;
  std::string cookie;
};

TEST_P(WakeService, WakesOneMachineAndEveryMachine) {
  // Asked for HTML, the route answers with a redirect to /manage; the request below, which names
  // no type, gets JSON.
  const Reply html = send("POST", "/wake/Office%20PC", {"Accept: text/html"});
  EXPECT_EQ(html.status, 303);
  EXPECT_EQ(html.header("Location"), "/manage");
  EXPECT_EQ(capture.next(), packet55);

  const Reply json = send("GET", "/wake/%3Ca%3E%26b");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.header("Content-Type"), "application/json");
  EXPECT_EQ(json.body, R"({"host":"\u003ca\u003e\u0026b","status":"ok"})"
                       "\n");
  EXPECT_EQ(capture.next(), packet66);

  // Machines come in byte order of their names, not in file order: < is 0x3C, O is 0x4F and b is
  // 0x62.
  const Reply all = send("GET", "/wakeall");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.header("Content-Type"), "text/plain; charset=utf-8");
  const std::string invalid = R"(invalid MAC address "zz": address zz: invalid MAC address)";
  EXPECT_EQ(all.body,
            R"([{"PCName":"\u003ca\u003e\u0026b","MAC":"aa-bb-cc-dd-ee-66","Status":"OK"},)"
            R"({"PCName":"Office PC","MAC":"00:11:22:33:44:55","Status":"OK"},)"
            R"({"PCName":"bad","MAC":"zz","Status":"invalid MAC address \"zz\": )"
            R"(address zz: invalid MAC address"}])"
            "\n");
  // The whole output is compared, so the two single wakes before must have printed nothing to it.
  EXPECT_EQ(service->output(),
            "{<a>&b aa-bb-cc-dd-ee-66 OK}\n"
            "{Office PC 00:11:22:33:44:55 OK}\n"
            "{bad zz " +
                invalid + "}\n");
  // Sent in the list's order; the machine "bad" adds no datagram between or before these two.
  EXPECT_EQ(capture.next(), packet66);
  EXPECT_EQ(capture.next(), packet55);

  const Reply failed = send("PUT", "/wake/bad");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "failed to wake device\n");
  EXPECT_NE(service->errors().find(" failed to wake bad: " + invalid + "\n"), std::string::npos)
      << service->errors();

  // Names match by exact case: "office pc" is not "Office PC".
  const Reply unknown = send("GET", "/wake/office%20pc");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "unknown machine\n");
}

TEST_P(WakeService, UnreachableBroadcastIsReportedNotSent) {
  // Held to the end of the test. The service shares the namespace, so it loses the route too.
  const WithoutDefaultRoute noRoute;
  const Reply one = send("POST", "/wake/Office%20PC");
  EXPECT_EQ(one.status, 500);
  EXPECT_EQ(one.body, "failed to wake device\n");
  EXPECT_NE(service->errors().find(" failed to wake Office PC: " + unreachable + "\n"),
            std::string::npos)
      << service->errors();

  // The request as a whole succeeds; the failure stands in the machine's own status.
  const Reply all = send("GET", "/wakeall");
  EXPECT_EQ(all.status, 200);
  EXPECT_NE(all.body.find(R"({"PCName":"Office PC","MAC":"00:11:22:33:44:55","Status":")" +
                          unreachable + "\"}"),
            std::string::npos)
      << all.body;
  EXPECT_NE(service->output().find("{Office PC 00:11:22:33:44:55 " + unreachable + "}\n"),
            std::string::npos)
      << service->output();
}

TEST_P(WakeService, WithoutSessionNothingIsWoken) {
  for (const std::string path : {"/wake/Office%20PC", "/wakeall"}) {
    FetchOptions options;
    options.http2 = GetParam().tls;
    // Calls fetch itself, because send would add the cookie.
    const Reply reply = fetch(url(path), options);
    EXPECT_EQ(reply.status, 303) << path;
    EXPECT_EQ(reply.header("Location"), "/login") << path;
  }
  EXPECT_EQ(service->output(), "");
  // The next datagram is the one this wake sends: none went out before it.
  ASSERT_EQ(send("GET", "/wake/%3Ca%3E%26b").status, 200);
  EXPECT_EQ(capture.next(), packet66);
}

// Runs each test twice, once per transport. GoogleTest allows only letters, digits and underscores
// in these names, which both keep to.
INSTANTIATE_TEST_SUITE_P(Transports, WakeService,
                         ::testing::Values(Transport{"http1", false}, Transport{"http2_tls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
