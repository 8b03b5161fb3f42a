// lupre.exe as the Windows service "lupre" under Wine: registered with `sc create` in a prefix
// of the test's own, started and stopped by the service manager, its settings in its
// Parameters key, its data folder C:\ProgramData\lupre. Installing it with the MSI is tested
// with the package. The wineserver, and with it the service, runs in this program's private
// network namespace, where port 8080 is the test's alone; nothing here wakes a machine.

#include "support/windows_service.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const bool privateNetwork = usePrivateNetwork();

constexpr unsigned long serviceSpecificError = 1066;  // ERROR_SERVICE_SPECIFIC_ERROR

class WindowsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!windowsServiceTestsEnabled()) {
      GTEST_SKIP() << "runs against lupre.exe under Wine (make test-windows)";
    }
    service = std::make_unique<WindowsService>();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:8080" + path; }

  // Logs in as root with `password` and gives the request header of its session.
  std::string logIn(const std::string& password) const {
    FetchOptions form;
    form.method = "POST";
    form.headers = {"Content-Type: application/x-www-form-urlencoded"};
    form.body = "username=root&password=" + formEncoded(password);
    const Reply reply = fetch(url("/login"), form);
    EXPECT_EQ(reply.status, 303) << reply.body;
    const std::string setCookie = reply.header("Set-Cookie");
    return "Cookie: " + setCookie.substr(0, setCookie.find(';'));
  }

  // The service's log so far; empty before its first start.
  std::string log() const {
    const fs::path file = service->dataFolder() / "lupre.log";
    return fs::exists(file) ? readFile(file) : std::string();
  }

  std::unique_ptr<WindowsService> service;
};

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;

Certificate certificateIn(const fs::path& file) {
  std::unique_ptr<BIO, Freer<BIO, BIO_free_all>> text(BIO_new_file(file.c_str(), "r"));
  return Certificate(text ? PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The certificate that the service on 127.0.0.1:8080 presents in its TLS handshake.
Certificate presentedCertificate() {
  std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>> context(SSL_CTX_new(TLS_client_method()));
  std::unique_ptr<SSL, Freer<SSL, SSL_free>> tls(SSL_new(context.get()));
  const int fd = connectLoopback(8080);
  if (fd < 0) {
    return nullptr;
  }
  SSL_set_fd(tls.get(), fd);
  SSL_set_tlsext_host_name(tls.get(), "localhost");
  Certificate presented(SSL_connect(tls.get()) == 1 ? SSL_get1_peer_certificate(tls.get())
                                                    : nullptr);
  ::close(fd);
  return presented;
}

// This machine's name as Wine gives it to Windows programs: up to the first dot.
std::string hostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  const std::string full(name);
  return full.substr(0, full.find('.'));
}

TEST_F(WindowsServiceTest, RunsOnceItListensWithACertificateOfItsOwnAndSavesAtTheStop) {
  writeFile(service->programFolder() / "static" / "probe.txt", "from the program's folder");
  service->setParameter("LUPRE_PASSWORD", "correct horse");
  service->start();
  const ServiceStatus running = service->waitFor("RUNNING");
  ASSERT_EQ(running.state, "RUNNING") << log();

  // Running means listening: the first connection is answered, by the certificate made now.
  const Certificate presented = presentedCertificate();
  ASSERT_NE(presented, nullptr);
  const Certificate made = certificateIn(service->dataFolder() / "server-cert.pem");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(X509_cmp(presented.get(), made.get()), 0);
  for (const std::string& name : {hostName(), std::string("localhost")}) {
    EXPECT_EQ(X509_check_host(made.get(), name.c_str(), name.size(), 0, nullptr), 1) << name;
  }
  EXPECT_EQ(X509_check_ip_asc(made.get(), "127.0.0.1", 0), 1);
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(made.get()),
                           X509_get0_notAfter(made.get())),
            1);
  EXPECT_EQ(days, 825);
  {
    std::unique_ptr<BIO, Freer<BIO, BIO_free_all>> keyText(
        BIO_new_file((service->dataFolder() / "server-key.pem").c_str(), "r"));
    ASSERT_NE(keyText, nullptr);
    std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_EC);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 256);
    EXPECT_EQ(X509_check_private_key(made.get(), key.get()), 1);
  }

  // Static files come from the program's folder, whatever the working folder is.
  const Reply probe = fetch(url("/static/probe.txt"));
  EXPECT_EQ(probe.status, 200);
  EXPECT_EQ(probe.body, "from the program's folder");

  FetchOptions session;
  session.headers = {logIn("correct horse")};
  EXPECT_EQ(fetch(url("/add?name=PC&mac=00:11:22:33:44:55"), session).status, 303);
  service->stop();
  const ServiceStatus stopped = service->waitFor("STOPPED");
  EXPECT_EQ(stopped.state, "STOPPED");
  EXPECT_EQ(stopped.win32ExitCode, 0U);
  EXPECT_EQ(stopped.serviceExitCode, 0U);
  EXPECT_EQ(readFile(service->dataFolder() / "machines.json"), "{\"PC\":\"00:11:22:33:44:55\"}\n");

  // A second start reads the list back and keeps the certificate.
  service->start();
  ASSERT_EQ(service->waitFor("RUNNING").state, "RUNNING") << log();
  session.headers = {logIn("correct horse")};
  EXPECT_EQ(fetch(url("/list"), session).body, "{\"PC\":\"00:11:22:33:44:55\"}\n");
  const Certificate kept = certificateIn(service->dataFolder() / "server-cert.pem");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(X509_cmp(kept.get(), made.get()), 0);

  const std::string lines = log();
  EXPECT_EQ(linesHolding(lines, "made a self-signed certificate for " + hostName() +
                                    R"( in C:\ProgramData\lupre\server-cert.pem)"),
            1U)
      << lines;
  EXPECT_EQ(linesHolding(lines, "WoL server listening on :8080 (DB: ./machines.json)"), 2U)
      << lines;
  EXPECT_EQ(linesHolding(lines, "service stop requested"), 1U) << lines;
}

TEST_F(WindowsServiceTest, OnlySystemAndTheAdministratorsHaveTheSettingsKey) {
  service->setParameter("LUPRE_PASSWORD", "correct horse");
  service->start();
  ASSERT_EQ(service->waitFor("RUNNING").state, "RUNNING") << log();
  // Full access for LocalSystem and the Administrators, handed on to subkeys, nothing
  // inherited from the Services key, where Users may read. Wine does not keep the flag that
  // protects the list from inheritance (P), which Windows does; its keys inherit nothing.
  const std::string dacl = service->parametersDacl();
  EXPECT_TRUE(std::regex_match(dacl, std::regex(R"(D:P?\(A;CI;KA;;;SY\)\(A;CI;KA;;;BA\))")))
      << dacl;
}

TEST_F(WindowsServiceTest, ARefusedStartShowsItsExitCodeAndLogsWhy) {
  // Something else holds the port, on every local address of the namespace.
  const int holder = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(8080);
  const int both = 0;
  ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> parameters;
    bool holdPort;
    unsigned long code;
    std::string reason;
  };
  const Case cases[] = {
      {"no password",
       {},
       false,
       1,
       "LUPRE_PASSWORD is unset or empty; the administrator's password is required"},
      {"a port in use",
       {{"LUPRE_PASSWORD", "correct horse"}},
       true,
       3,
       "http server error: listen tcp :8080: bind: address already in use"},
      {"a certificate that is not there",
       {{"HTTP_TLS_CERTIFICATE", "missing.pem"}, {"HTTP_TLS_PRIVATEKEY", "missing-key.pem"}},
       false,
       4,
       "http server error: "},
  };
  for (const Case& refused : cases) {
    for (const auto& [name, value] : refused.parameters) {
      service->setParameter(name, value);
    }
    if (refused.holdPort) {
      ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(::listen(holder, 1), 0);
    }
    const std::size_t before = log().size();
    service->start();
    // The reason is logged after this start reported START_PENDING and before it reports
    // STOPPED: a STOPPED seen after the line is this start's, not the last one's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (linesHolding(log().substr(before), refused.reason) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const ServiceStatus ended = service->waitFor("STOPPED");
    EXPECT_EQ(ended.state, "STOPPED") << refused.what;
    EXPECT_EQ(ended.win32ExitCode, serviceSpecificError) << refused.what;
    EXPECT_EQ(ended.serviceExitCode, refused.code) << refused.what;
    const std::string thisStart = log().substr(before);
    EXPECT_EQ(linesHolding(thisStart, refused.reason), 1U) << refused.what << ":\n" << thisStart;
    if (refused.holdPort) {
      ::close(holder);
    }
  }
}

TEST_F(WindowsServiceTest, TheLogFileMovesAsideOnceFull) {
  // A log that a long life filled: the next line would overfill it, so it becomes lupre.log.1.
  constexpr std::size_t limit = 1024 * 1024;
  fs::create_directories(service->dataFolder());
  const std::string old(limit - 10, 'x');
  writeFile(service->dataFolder() / "lupre.log", old);
  service->start();
  EXPECT_EQ(service->waitFor("STOPPED").serviceExitCode, 1U);
  const std::string moved = readFile(service->dataFolder() / "lupre.log.1");
  EXPECT_EQ(moved, old);
  const std::string current = log();
  EXPECT_EQ(linesHolding(current, "LUPRE_PASSWORD is unset or empty"), 1U) << current;
}

}  // namespace
