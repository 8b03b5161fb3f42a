/*
 * Fires a batch of login requests at a server as close together as possible and collects the
 * statuses, so that a test can count how many got which answer. Targets come from `loginTarget`,
 * go through one of the two burst functions, and the result goes to `countOf`. Both bursts put 0
 * where no answer came, so the result has one entry per target.
 */
#include "support/login_burst.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "support/client.hpp"
#include "support/process.hpp"
#include "support/raw_http2.hpp"

namespace testing_support {

namespace {

// The status of the answer in `bytes` ("HTTP/1.1 429 ..."); 0 when there is none.
int statusOf(const std::string& bytes) {
  // "HTTP/1.1 " takes 9 characters and the code the next 3, hence at least 12 bytes.
  if (!bytes.starts_with("HTTP/1.1 ") || bytes.size() < 12) {
    return 0;
  }
  return std::stoi(bytes.substr(9, 3));
}

// Everything that comes back until the server closes, waiting at most a generous time.
std::string readUntilClosed(int fd) {
  // The limit holds for a single `recv`, not for the whole answer. Running into it ends the loop
  // like a close does, with the bytes received so far.
  timeval patience{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string loginTarget(const std::string& password) {
  return "/login?username=root&password=" + formEncoded(password);
}

std::vector<int> burstOverHttp2(unsigned short port, const std::vector<std::string>& targets) {
  RawHttp2Client client(port);
  std::set<std::int32_t> streams;
  // Streams opened by an HTTP/2 client have odd, rising numbers: 1, 3, 5 for three targets.
  std::int32_t streamId = 1;
  for (const std::string& target : targets) {
    client.sendHeaders(streamId,
                       {{":method", "POST"},
                        {":scheme", "https"},
                        {":authority", "127.0.0.1:" + std::to_string(port)},
                        {":path", target}},
                       true);
    streams.insert(streamId);
    streamId += 2;
  }
  const Http2Outcome outcome = client.read(streams, std::chrono::seconds(30));
  std::vector<int> statuses;
  // The set iterates in ascending order, which is the order in which the targets were sent, so
  // statuses line up with targets.
  for (const std::int32_t id : streams) {
    const auto answer = outcome.streams.find(id);
    statuses.push_back(answer == outcome.streams.end() ? 0 : answer->second.status);
  }
  return statuses;
}

std::vector<int> burstOverHttp1(unsigned short port, const std::vector<std::string>& targets) {
  std::vector<int> connections;
  for (const std::string& target : targets) {
    const std::string request = "POST " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const int fd = connectLoopback(port);
    // The request ends in a blank line, and the byte held back is its final "\n". Until that
    // arrives the server cannot see the end of the headers, so no request can be answered early.
    if (fd >= 0 && !sendAll(fd, std::string_view(request).substr(0, request.size() - 1))) {
      ::close(fd);
      // The placeholder keeps the positions equal to those of the targets; it later yields status
      // 0.
      connections.push_back(-1);
      continue;
    }
    connections.push_back(fd);
  }
  // A loop of its own, so that the requests complete almost together, after the slow work of
  // connecting is over.
  for (const int fd : connections) {
    if (fd >= 0) {
      sendAll(fd, "\n");
    }
  }
  std::vector<int> statuses;
  for (const int fd : connections) {
    statuses.push_back(fd < 0 ? 0 : statusOf(readUntilClosed(fd)));
    if (fd >= 0) {
      ::close(fd);
    }
  }
  return statuses;
}

int countOf(const std::vector<int>& statuses, int status) {
  return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

}  // namespace testing_support
