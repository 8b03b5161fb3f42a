// Loading and saving a machine file of 100,000 machines: the decoder and the save in this
// process, then the service binary itself, from start to listening, its resident memory while
// it serves, and its stop with the save. Beside the service's load (its start with the file
// less its start without), Boost.JSON reading the same file and parsing it into its DOM, the
// yardstick of a general JSON parser. Run by hand:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUPRE_BENCH=ON
//   cmake --build build-bench --target machine_file_bench lupre
//   build-bench/bench/machine_file_bench build-bench/lupre [rounds]
// The service runs with plain HTTP on a free loopback port in a temporary working directory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_client.hpp"
#include "machines.hpp"
#include "registry/machine_file.hpp"
#include "registry/machine_file_decoder.hpp"
#include "registry/machine_registry.hpp"

using namespace lupre;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int machineCount = 100'000;
// Bounds the wait in runService for a service that stays alive but does not open its port.
constexpr auto startLimit = std::chrono::seconds(30);

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An exception from the work passes through, so a failed step ends the run instead of leaving a
// sample.
double timeOnce(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return millisecondsSince(start);
}

unsigned short freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

// Makes one real connection and drops it at once. Each try takes a new socket, as one whose
// connect failed is not portably usable for another.
bool accepts(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Resident memory of a process in kB: all of it (what the table's rows give), the part that is
// its own (anonymous pages) and its proportional share, in which each page of a shared library
// counts divided by the processes that map it.
struct Resident {
  long all = 0;
  long own = 0;
  long share = 0;
};

// Returns zeros if the file cannot be opened, because the first getline then fails. The process
// has to be running still when this is called.
Resident residentKilobytes(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Resident resident;
  const std::pair<const char*, long Resident::*> fields[] = {
      {"Rss:", &Resident::all}, {"Anonymous:", &Resident::own}, {"Pss:", &Resident::share}};
  for (std::string line; std::getline(rollup, line);) {
    for (const auto& [name, field] : fields) {
      // A match at position 0 only. The colon belongs to the name, so "Pss:" does not also pick up
      // a line such as "Pss_Anon:".
      if (line.rfind(name, 0) == 0) {
        // strtol skips the padding and stops at the unit: "Rss:      5120 kB" gives 5120.
        resident.*field = std::strtol(line.c_str() + std::strlen(name), nullptr, 10);
      }
    }
  }
  return resident;
}

struct ServiceRun {
  double listeningMs = 0;
  double stopMs = 0;
  Resident residentKb;
};

// Starts the service as a child process, polls its port until it accepts, reads its memory, then
// sends SIGTERM and waits for the exit. The directory becomes the child's working directory and so
// decides which machine file it finds. Throws if the service does not start listening or does not
// end with status 0.
ServiceRun runService(const fs::path& binary, const fs::path& directory) {
  const unsigned short port = freePort();
  // Put together before the fork, so that the child only has to pass on a pointer to it.
  const std::string portSetting = "HTTP_PORT=" + std::to_string(port);
  // Taken before the fork, so the start time includes creating the process and loading the binary.
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) {
      ::_exit(127);
    }
    char* const arguments[] = {const_cast<char*>(binary.c_str()), nullptr};
    // This is the child's whole environment; nothing set in the shell that runs the benchmark
    // reaches the service.
    char* const environment[] = {const_cast<char*>("HTTP_TLS=false"),
                                 const_cast<char*>(portSetting.c_str()),
                                 const_cast<char*>("LUPRE_PASSWORD=bench"), nullptr};
    ::execve(binary.c_str(), arguments, environment);
    ::_exit(127);
  }
  ServiceRun run;
  while (!accepts(port)) {
    // With WNOHANG waitpid returns at once, and returns the pid only if the child has already
    // ended. A failed exec, which exits with 127, is thus noticed on the next try and not after 30
    // seconds.
    if (Clock::now() - start > startLimit || ::waitpid(pid, nullptr, WNOHANG) == pid) {
      ::kill(pid, SIGKILL);
      throw std::runtime_error("the service did not start listening");
    }
    // The pause limits the precision of the start time: it can come out too long by about one
    // pause and one connection attempt.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.listeningMs = millisecondsSince(start);
  // Read between listening and SIGTERM, while the process still exists and has finished its start.
  run.residentKb = residentKilobytes(pid);
  const auto stop = Clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.stopMs = millisecondsSince(stop);
  // A service killed by a signal fails the first test, one that exits with an error the second;
  // neither stop time would be worth reporting.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the service did not stop with status 0");
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <lupre binary> [rounds]\n", argv[0]);
    return 2;
  }
  const fs::path binary = fs::absolute(argv[1]);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  std::string pattern = (fs::temp_directory_path() / "machine-file-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path directory = pattern;
  const std::string file = (directory / "machines.json").string();

  registry::MachineRegistry registry;
  registry.replaceAll(bench::numberedMachines(machineCount));
  std::string text;
  registry::appendMachineFileJson(text, bench::numberedMachines(machineCount));
  std::printf("%d machines, machine file %.2f MB\n", machineCount, text.size() / 1e6);

  std::vector<double> writeText, save, decode, load, boostJson, listening, stop;
  std::vector<double> resident, emptyListening, emptyResident, emptyOwn, emptyShare;
  for (int round = 0; round < rounds; ++round) {
    registry.replaceAll(bench::numberedMachines(machineCount));
    writeText.push_back(timeOnce([&] {
      std::string out;
      registry.read([&](const registry::MachineTable& table) {
        registry::appendMachineFileJson(out, table);
      });
    }));
    save.push_back(timeOnce([&] {
      if (!registry::saveMachines(registry, file).ok()) {
        throw std::runtime_error("save failed");
      }
    }));
    decode.push_back(timeOnce([&] {
      if (!registry::decodeMachineFile(text).ok()) {
        throw std::runtime_error("decode failed");
      }
    }));
    load.push_back(timeOnce([&] {
      if (!registry::loadMachines(registry, file).ok()) {
        throw std::runtime_error("load failed");
      }
    }));
    {
      boost::json::value parsed;
      boostJson.push_back(timeOnce([&] {
        std::ifstream in(file, std::ios::binary);
        const std::string read((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        parsed = boost::json::parse(read);
      }));
      if (!parsed.is_object() || parsed.as_object().size() != machineCount) {
        throw std::runtime_error("Boost.JSON read another file");
      }
    }  // the DOM is freed outside the time, as the service keeps its table
    const ServiceRun run = runService(binary, directory);
    listening.push_back(run.listeningMs);
    stop.push_back(run.stopMs);
    resident.push_back(static_cast<double>(run.residentKb.all) / 1024.0);
    // The same start without a machine file, to tell the machines' share from the rest
    // (mostly the bcrypt hash of the password).
    const fs::path empty = directory / "empty";
    fs::create_directory(empty);
    const ServiceRun bare = runService(binary, empty);
    fs::remove_all(empty);
    emptyListening.push_back(bare.listeningMs);
    emptyResident.push_back(static_cast<double>(bare.residentKb.all) / 1024.0);
    emptyOwn.push_back(static_cast<double>(bare.residentKb.own) / 1024.0);
    emptyShare.push_back(static_cast<double>(bare.residentKb.share) / 1024.0);
  }
  fs::remove_all(directory);

  std::printf("medians over %d rounds\n", rounds);
  std::printf("  machine file text, in memory       %8.1f ms\n", bench::percentile(writeText, 0.5));
  std::printf("  saveMachines (write, fsync, rename) %7.1f ms\n", bench::percentile(save, 0.5));
  std::printf("  decodeMachineFile, in memory       %8.1f ms\n", bench::percentile(decode, 0.5));
  std::printf("  loadMachines (read and decode)     %8.1f ms\n", bench::percentile(load, 0.5));
  std::printf("  Boost.JSON: read and parse to DOM  %8.1f ms\n", bench::percentile(boostJson, 0.5));
  std::printf("  service: start to listening        %8.1f ms\n", bench::percentile(listening, 0.5));
  std::printf("  service: resident while serving    %8.1f MB\n", bench::percentile(resident, 0.5));
  std::printf("  service: SIGTERM to exit (save)    %8.1f ms\n", bench::percentile(stop, 0.5));
  std::printf(
      "  service without machines: listening %7.1f ms, resident %.1f MB"
      " (own %.1f MB, proportional share %.1f MB)\n",
      bench::percentile(emptyListening, 0.5), bench::percentile(emptyResident, 0.5),
      bench::percentile(emptyOwn, 0.5), bench::percentile(emptyShare, 0.5));
  // Each round's difference, so that a slow start of one kind in another round does not count.
  std::vector<double> machinesShare;
  for (std::size_t i = 0; i < listening.size(); ++i) {
    machinesShare.push_back(listening[i] - emptyListening[i]);
  }
  std::printf("  service: the machines' share of the start %.1f ms, Boost.JSON %.1f ms\n",
              bench::percentile(machinesShare, 0.5), bench::percentile(boostJson, 0.5));
  return 0;
}
