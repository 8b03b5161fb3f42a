// How long an add takes while many clients read "/list": each reader holds a keep-alive
// HTTP/1.1 connection and asks for the list again and again, and one more connection sends an
// add every few milliseconds (always the same name, so the registry keeps its size). Prints the
// adds' latencies and the readers' rate. Run by hand against a service on 127.0.0.1:
//   add_during_reads_bench PORT SESSION_TOKEN [READERS=64] [ADDS=1000]
// bench/registry_vs_nginx.sh runs it; it stops by itself after ADDS adds or two minutes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One keep-alive HTTP/1.1 connection to 127.0.0.1 that sends GET requests one at a time and
// reads each answer whole. Answers must carry a Content-Length, as the service's do.
class Connection {
 public:
  explicit Connection(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      fail("socket");
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A server that stops answering ends the run instead of hanging it.
    const timeval patience{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fail("connect");
    }
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The status code of the answer to GET `target`.
  int get(const std::string& target, const std::string& cookie) {
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                                "\r\nUser-Agent: add-during-reads\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        fail("send");
      }
      sent += static_cast<std::size_t>(n);
    }
    return readAnswer();
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }

  void receive() {
    const std::size_t had = buffer_.size();
    buffer_.resize(had + 65536);
    const ssize_t n = ::recv(fd_, buffer_.data() + had, 65536, 0);
    if (n <= 0) {
      buffer_.resize(had);
      if (n == 0) {
        throw std::runtime_error("the server closed the connection");
      }
      fail("recv");
    }
    buffer_.resize(had + static_cast<std::size_t>(n));
  }

  int readAnswer() {
    std::size_t headEnd = 0;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      receive();
    }
    const std::string_view head(buffer_.data(), headEnd);
    const int status = std::atoi(head.substr(head.find(' ') + 1).data());
    std::size_t length = 0;
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
      lineStart += 2;
      const std::size_t lineEnd = head.find("\r\n", lineStart);
      const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
      constexpr std::string_view name = "content-length:";
      if (line.size() > name.size() &&
          std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
          })) {
        length = std::strtoull(line.data() + name.size(), nullptr, 10);
      }
      lineStart = lineEnd;
    }
    // The body is counted, not kept: drop what has arrived, then read the rest in place.
    std::size_t body = buffer_.size() - headEnd - 4;
    while (body < length) {
      buffer_.clear();
      receive();
      body += buffer_.size();
    }
    buffer_.erase(0, buffer_.size() - (body - length));
    return status;
  }

  int fd_ = -1;
  std::string buffer_;
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double quantile(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT SESSION_TOKEN [READERS=64] [ADDS=1000]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const std::string cookie = std::string("session=") + argv[2];
  const int readerCount = argc > 3 ? std::atoi(argv[3]) : 64;
  const int addCount = argc > 4 ? std::atoi(argv[4]) : 1000;
  const auto deadline = Clock::now() + std::chrono::minutes(2);

  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::atomic<long> lists{0};
  std::atomic<long> badLists{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < readerCount; ++i) {
    readers.emplace_back([&] {
      try {
        Connection connection(port);
        bool counted = false;
        while (!stop.load()) {
          if (connection.get("/list", cookie) != 200) {
            ++badLists;
          }
          ++lists;
          if (!counted) {
            counted = true;
            ++ready;
          }
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "reader: %s\n", error.what());
        ++badLists;
        ++ready;
      }
    });
  }
  while (ready.load() < readerCount && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::vector<double> latencies;
  int badAdds = 0;
  const long listsBefore = lists.load();
  const auto started = Clock::now();
  try {
    Connection adder(port);
    for (int i = 0; i < addCount && Clock::now() < deadline; ++i) {
      const std::string target =
          std::string("/add?name=bench-add&mac=02:00:00:00:00:0") + (i % 2 == 0 ? "a" : "b");
      const auto sent = Clock::now();
      if (adder.get(target, cookie) != 303) {
        ++badAdds;
      }
      latencies.push_back(millisecondsBetween(sent, Clock::now()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "adder: %s\n", error.what());
    ++badAdds;
  }
  const double seconds = millisecondsBetween(started, Clock::now()) / 1000;
  const long listsDuring = lists.load() - listsBefore;
  stop = true;
  for (std::thread& reader : readers) {
    reader.join();
  }

  if (latencies.empty()) {
    std::fprintf(stderr, "no add completed\n");
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "    %zu adds beside %d readers of /list: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, "
      "max %.2f ms\n",
      latencies.size(), readerCount, quantile(latencies, 0.5), quantile(latencies, 0.9),
      quantile(latencies, 0.99), latencies.back());
  std::printf("    readers meanwhile: %.0f lists/s; failed adds %d, failed lists %ld\n",
              listsDuring / seconds, badAdds, badLists.load());
  return badAdds == 0 && badLists.load() == 0 ? 0 : 1;
}
