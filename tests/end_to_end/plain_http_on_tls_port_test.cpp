// Plain HTTP sent to the HTTPS port, as a browser or curl sends it to http://box:8080/: an
// HTTP/1.1 answer, a redirect to https:// of the Host named or 400 without a usable one, then
// the close, and nothing in the log; TLS clients on the same port, over IPv4 and IPv6, see no
// change. Nothing here wakes a machine, so it uses loopback only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace testing_support;

struct Exchange {
  std::string answer;
  bool closed = false;  // the service closed the connection after it
  std::string from;     // the client's address and port, as the service's log would name it
};

// Sends `request` over TCP to address:port and reads until the service closes the connection,
// for ten seconds at most.
Exchange exchange(const std::string& address, unsigned short port, const std::string& request) {
  const bool v6 = address.find(':') != std::string::npos;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto* to = reinterpret_cast<sockaddr_in6*>(&storage);
    to->sin6_family = AF_INET6;
    to->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &to->sin6_addr);
    length = sizeof(sockaddr_in6);
  } else {
    auto* to = reinterpret_cast<sockaddr_in*>(&storage);
    to->sin_family = AF_INET;
    to->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to->sin_addr);
    length = sizeof(sockaddr_in);
  }
  Exchange result;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    if (fd >= 0) {
      ::close(fd);
    }
    return result;
  }
  sockaddr_storage local{};
  socklen_t localLength = sizeof(local);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
  const unsigned short localPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  result.from = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(localPort);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) {
      continue;
    }
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      result.closed = got == 0;
      break;
    }
    result.answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return result;
}

std::string head(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n\r\n") + 4);
}

bool hasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return bound;
}

class PlainHttpOnTlsPort : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (isV6() && !hasIpv6Loopback()) {
      GTEST_SKIP() << "no IPv6 loopback here";
    }
    service = std::make_unique<RunningService>(work.path(), ServiceSettings{.tls = true});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
  }

  bool isV6() const { return GetParam().find(':') != std::string::npos; }
  std::string hostPart() const { return isV6() ? "[" + GetParam() + "]" : GetParam(); }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://" + hostPart() + ":" + std::to_string(service->port()) + path;
  }

  TempDir work;
  std::unique_ptr<RunningService> service;
};

TEST_P(PlainHttpOnTlsPort, RedirectsToHttpsOfTheHostNamedOrRefusesAndCloses) {
  struct Case {
    std::string request;
    std::string statusLine;
    std::string location;  // empty: none
    std::string body;
    std::size_t length;  // Content-Length: the body's, which a HEAD leaves out
  };
  const std::string redirected = "308 Permanent Redirect: ";
  const std::string refused = "400 Bad Request: this port speaks HTTPS\n";
  const Case cases[] = {
      {"GET /manage?x=1 HTTP/1.1\r\nHost: box.lan:8080\r\n\r\n", "HTTP/1.1 308 Permanent Redirect",
       "https://box.lan:8080/manage?x=1", redirected + "https://box.lan:8080/manage?x=1\n", 56},
      // A POST with its body: the body is read and dropped, the answer still arrives.
      {"POST /wake/nas HTTP/1.1\r\nHost: [::1]:8443\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 308 Permanent Redirect", "https://[::1]:8443/wake/nas",
       redirected + "https://[::1]:8443/wake/nas\n", 52},
      {"HEAD / HTTP/1.1\r\nHost: box\r\n\r\n", "HTTP/1.1 308 Permanent Redirect", "https://box/",
       "", 37},
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 400 Bad Request", "", refused, refused.size()},
      {"GET / HTTP/1.1\r\nHost: root@box\r\n\r\n", "HTTP/1.1 400 Bad Request", "", refused,
       refused.size()},
      {"GET / HTTP/1.1\r\nHost: box\r\nHost: evil\r\n\r\n", "HTTP/1.1 400 Bad Request", "", refused,
       refused.size()},
      {"GET http://evil/ HTTP/1.1\r\nHost: box\r\n\r\n", "HTTP/1.1 400 Bad Request", "", refused,
       refused.size()},
      // A head larger than any browser's (8 KiB at most) is not read to its end.
      {"GET / HTTP/1.1\r\nHost: box\r\nX-Large: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "", refused, refused.size()},
      {"HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request", "", refused, refused.size()},
  };
  std::vector<std::string> clients;
  for (const Case& c : cases) {
    const Exchange got = exchange(GetParam(), service->port(), c.request);
    clients.push_back(got.from);
    EXPECT_TRUE(got.closed) << c.request;
    const std::string answerHead = head(got.answer);
    EXPECT_TRUE(answerHead.starts_with(c.statusLine + "\r\n")) << got.answer;
    EXPECT_NE(answerHead.find("\r\nConnection: close\r\n"), std::string::npos) << got.answer;
    EXPECT_NE(answerHead.find("\r\nContent-Length: " +
                              std::to_string(c.request.starts_with("HEAD") ? redirected.size() + 13
                                                                           : c.body.size()) +
                              "\r\n"),
              std::string::npos)
        << got.answer;
    if (c.location.empty()) {
      EXPECT_EQ(answerHead.find("\r\nLocation:"), std::string::npos) << got.answer;
    } else {
      EXPECT_NE(answerHead.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos)
          << got.answer;
    }
    EXPECT_EQ(got.answer.substr(answerHead.size()), c.body) << c.request;
  }
  // The log names no such client (each line written before its connection closed).
  const std::string log = service->errors();
  for (const std::string& client : clients) {
    EXPECT_EQ(log.find(client), std::string::npos) << client << "\n" << log;
  }
}

TEST_P(PlainHttpOnTlsPort, CurlFollowsTheRedirectOntoTls) {
  // curl names the address it was given as the Host: the redirect leads back to this port.
  const Reply plain = fetch(url("http", "/login?next=1"));
  EXPECT_EQ(plain.httpVersion, 11);
  EXPECT_EQ(plain.status, 308);
  EXPECT_EQ(plain.header("Location"), url("https", "/login?next=1"));
  FetchOptions noHost;
  noHost.headers = {"Host:"};
  EXPECT_EQ(fetch(url("http", "/"), noHost).status, 400);

  // TLS clients on the same port, HTTP/2 and HTTP/1.1, before and after such requests.
  for (const bool http2 : {true, false}) {
    FetchOptions options;
    options.http2 = http2;
    const Reply login = fetch(url("https", "/login"), options);
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(login.httpVersion, http2 ? 20 : 11);
    EXPECT_NE(login.body.find("name=\"password\""), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, PlainHttpOnTlsPort, ::testing::Values("127.0.0.1", "::1"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "::1" ? std::string("Ipv6") : std::string("Ipv4");
                         });

}  // namespace
