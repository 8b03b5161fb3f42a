// Adds per second while ADDERS clients add at once, each on a keep-alive HTTP/1.1 connection of
// its own (always its own name, so that the registry keeps its size), and LISTERS other
// connections read "/list" again and again. Prints the adds' rate and latency, the lists'
// latency, and how often the machine file was replaced meanwhile: each write ends in a rename
// onto machines.json, which inotify sees, so group commit shows as fewer writes than adds.
// Run by hand against a service on 127.0.0.1 whose machine file lies in MACHINE_FOLDER:
//   durable_adds_bench PORT SESSION_TOKEN MACHINE_FOLDER [ADDERS=64] [LISTERS=4] [SECONDS=5]
// bench/durable_adds.sh runs it.
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Counts the renames onto machines.json in `folder` from now on. inotify merges an event with
// the one queued before it when the two are alike; each write creates its temporary file
// before the rename, so watching the creations too keeps every rename apart.
class ReplacementCounter {
 public:
  explicit ReplacementCounter(const std::string& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
    }
  }
  ~ReplacementCounter() { ::close(fd_); }
  ReplacementCounter(const ReplacementCounter&) = delete;
  ReplacementCounter& operator=(const ReplacementCounter&) = delete;

  // The renames since the last call.
  long take() {
    long count = 0;
    alignas(inotify_event) char events[65536];
    for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 &&
            std::strcmp(event->name, "machines.json") == 0) {
          ++count;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s PORT SESSION_TOKEN MACHINE_FOLDER [ADDERS=64] [LISTERS=4] "
                 "[SECONDS=5]\n",
                 argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const std::string cookie = std::string("Cookie: session=") + argv[2] + "\r\n";
  const int adderCount = argc > 4 ? std::atoi(argv[4]) : 64;
  const int listerCount = argc > 5 ? std::atoi(argv[5]) : 4;
  const auto length = std::chrono::seconds(argc > 6 ? std::atoi(argv[6]) : 5);

  ReplacementCounter replacements(argv[3]);
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::vector<double> addTimes;
  std::vector<double> listTimes;
  const auto started = Clock::now();
  const auto ends = started + length;
  std::vector<std::thread> clients;
  for (int client = 0; client < adderCount + listerCount; ++client) {
    clients.emplace_back([&, client] {
      const bool adds = client < adderCount;
      const std::string name = "bench-add-" + std::to_string(client);
      std::vector<double> times;
      try {
        bench::Connection connection(port);
        for (int round = 0; Clock::now() < ends; ++round) {
          const std::string path =
              adds ? "/add?name=" + name + "&mac=02:00:00:00:00:0" + std::to_string(round % 2)
                   : std::string("/list");
          const auto sent = Clock::now();
          if (connection.get(path, cookie).status != (adds ? 303 : 200)) {
            failed = true;
          }
          times.push_back(millisecondsSince(sent));
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "client: %s\n", error.what());
        failed = true;
      }
      const std::lock_guard hold(mutex);
      (adds ? addTimes : listTimes)
          .insert((adds ? addTimes : listTimes).end(), times.begin(), times.end());
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  const double seconds = millisecondsSince(started) / 1000;
  const long written = replacements.take();

  std::printf("    %d adders: %.0f adds/s, add p50 %.2f ms, p99 %.2f ms\n", adderCount,
              static_cast<double>(addTimes.size()) / seconds, bench::percentile(addTimes, 0.5),
              bench::percentile(addTimes, 0.99));
  std::printf("    %d listers meanwhile: %.0f lists/s, list p50 %.2f ms, p99 %.2f ms\n",
              listerCount, static_cast<double>(listTimes.size()) / seconds,
              bench::percentile(listTimes, 0.5), bench::percentile(listTimes, 0.99));
  std::printf(
      "    machine file replaced %.0f times/s (%.1f adds per write)\n",
      static_cast<double>(written) / seconds,
      written > 0 ? static_cast<double>(addTimes.size()) / static_cast<double>(written) : 0.0);
  return failed ? 1 : 0;
}
