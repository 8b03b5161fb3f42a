#pragma once

// What the benchmarks share: a keep-alive HTTP/1.1 client on the loopback interface, and
// percentiles of measured latencies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct Answer {
  int status = 0;
  std::string setCookie;
  std::string body;
};

// A TCP connection to 127.0.0.1:port without Nagle's delay, from the loopback address `from`
// (host order) when it is not 0; -1 when it cannot be made.
inline int connectLoopback(unsigned short port, std::uint32_t from = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  if (from != 0) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// One keep-alive connection to 127.0.0.1:port. Enough of a client for this server's answers,
// which always carry Content-Length.
class Connection {
 public:
  explicit Connection(unsigned short port, std::uint32_t from = 0)
      : fd_(connectLoopback(port, from)) {
    if (fd_ < 0) {
      throw std::runtime_error("cannot connect");
    }
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A GET of `path` with extra header lines ("Name: value\r\n" each).
  Answer get(const std::string& path, const std::string& headers = "") {
    return exchange("GET " + path + " HTTP/1.1\r\nHost: bench\r\n" + headers + "\r\n");
  }

  // Sends a whole request and reads its whole answer.
  Answer exchange(const std::string& request) {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        throw std::runtime_error("send failed");
      }
      sent += static_cast<std::size_t>(n);
    }
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      receive();
    }
    const std::string head = buffer_.substr(0, headEnd + 2);
    Answer answer;
    answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
    std::size_t length = 0;
    for (std::size_t line = head.find("\r\n") + 2; line < head.size();) {
      const std::size_t end = head.find("\r\n", line);
      const std::string field = head.substr(line, end - line);
      const std::size_t colon = field.find(':');
      std::string name = field.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const std::string value = field.substr(field.find_first_not_of(' ', colon + 1));
      if (name == "content-length") {
        length = std::stoul(value);
      } else if (name == "set-cookie") {
        answer.setCookie = value;
      }
      line = end + 2;
    }
    while (buffer_.size() < headEnd + 4 + length) {
      receive();
    }
    answer.body = buffer_.substr(headEnd + 4, length);
    buffer_.erase(0, headEnd + 4 + length);
    return answer;
  }

 private:
  void receive() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      throw std::runtime_error("connection closed");
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }

  int fd_;
  std::string buffer_;
};

// The value below which `fraction` of the values lie (0.5 the median, 1.0 the largest).
inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace bench
