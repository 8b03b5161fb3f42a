// What it costs the sender to hand a composed answer of a management page's size to a loopback
// TCP socket: copied by send(), or handed over without a copy (vmsplice into a pipe, splice to
// the socket). The pages handed over stay the kernel's until the peer has read them, so a
// sender that composes the next answer must take fresh pages ("splice, fresh pages": dropped
// with MADV_DONTNEED after each answer, which flushes them from every CPU the process runs on);
// "splice, same pages" reuses them, which would corrupt answers in flight and shows the cost
// of the hand-over alone. Senders on CPUs 0.., readers on the CPUs after them. Run by hand:
//   build-bench/bench/hand_over_bench [senders=7] [answers=1500]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The management page of 1,000 machines, and the size of the texts it is composed of.
constexpr std::size_t answerBytes = 749'848;
constexpr std::size_t pieceBytes = 48;
constexpr std::size_t pageBytes = 4096;
constexpr std::size_t regionBytes = (answerBytes + pageBytes - 1) / pageBytes * pageBytes;

enum class HandOver { copy, spliceFreshPages, spliceSamePages };

void pinTo(unsigned cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

double threadCpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Writes the answer piece by piece, as a page is composed from the texts of its rows.
void compose(char* out, const std::vector<char>& source) {
  for (std::size_t at = 0; at < answerBytes; at += pieceBytes) {
    std::memcpy(out + at, source.data() + at, std::min(pieceBytes, answerBytes - at));
  }
}

void sendCopied(int socket, char* answer, const std::vector<char>& source) {
  compose(answer, source);
  for (std::size_t sent = 0; sent < answerBytes;) {
    const ssize_t written = ::send(socket, answer + sent, answerBytes - sent, 0);
    if (written <= 0) {
      throw std::runtime_error("send failed");
    }
    sent += static_cast<std::size_t>(written);
  }
}

void sendSpliced(int socket, const int pipe[2], char* pages, const std::vector<char>& source,
                 bool freshPages) {
  compose(pages, source);
  std::size_t given = 0;
  std::size_t sent = 0;
  while (sent < answerBytes) {
    if (given < answerBytes) {
      iovec rest{pages + given, answerBytes - given};
      const ssize_t taken = ::vmsplice(pipe[1], &rest, 1, 0);
      given += taken > 0 ? static_cast<std::size_t>(taken) : 0;
    }
    const ssize_t moved =
        ::splice(pipe[0], nullptr, socket, nullptr, given - sent, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (moved <= 0) {
      throw std::runtime_error("splice failed");
    }
    sent += static_cast<std::size_t>(moved);
  }
  if (freshPages) {
    ::madvise(pages, regionBytes, MADV_DONTNEED);
  }
}

// Sender CPU time per answer, the mean over the senders.
double measure(HandOver way, unsigned senders, int answers) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener, 64) != 0) {
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  std::vector<char> source(answerBytes);
  for (std::size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<char>('a' + i % 26);
  }
  std::atomic<double> sum{0};
  std::vector<std::thread> threads;
  for (unsigned pair = 0; pair < senders; ++pair) {
    const int reader = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect");
    }
    const int writer = ::accept(listener, nullptr, nullptr);
    threads.emplace_back([reader, cpu = senders + pair] {
      pinTo(cpu);
      std::vector<char> buffer(1 << 18);
      while (::recv(reader, buffer.data(), buffer.size(), 0) > 0) {
      }
      ::close(reader);
    });
    threads.emplace_back([writer, pair, way, answers, &source, &sum] {
      pinTo(pair);
      int pipe[2];
      if (::pipe(pipe) != 0) {
        throw std::runtime_error("pipe failed");
      }
      ::fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20);
      std::vector<char> heap(answerBytes);
      void* mapped =
          ::mmap(nullptr, regionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      char* pages = static_cast<char*>(mapped);
      const double start = threadCpuMicroseconds();
      for (int answer = 0; answer < answers; ++answer) {
        if (way == HandOver::copy) {
          sendCopied(writer, heap.data(), source);
        } else {
          sendSpliced(writer, pipe, pages, source, way == HandOver::spliceFreshPages);
        }
      }
      const double perAnswer = (threadCpuMicroseconds() - start) / answers;
      sum.fetch_add(perAnswer);
      ::shutdown(writer, SHUT_WR);
      ::munmap(mapped, regionBytes);
      ::close(pipe[0]);
      ::close(pipe[1]);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  ::close(listener);
  return sum / senders;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned senders = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 7;
  const int answers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1500;
  if (2 * senders > std::thread::hardware_concurrency()) {
    std::fprintf(stderr, "needs %u CPUs\n", 2 * senders);
    return 2;
  }
  std::printf("%u senders, %d answers of %zu bytes each; sender CPU time per answer\n", senders,
              answers, answerBytes);
  const std::pair<HandOver, const char*> ways[] = {
      {HandOver::copy, "copied by send()"},
      {HandOver::spliceFreshPages, "spliced, fresh pages"},
      {HandOver::spliceSamePages, "spliced, same pages (unsafe)"}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [way, name] : ways) {
      std::printf("  %-30s %7.1f us\n", name, measure(way, senders, answers));
    }
  }
  return 0;
}
