// Wake-alls running at the same time as each other, as single wakes and as adds: each answer
// is one consistent state of the registry, and console lines never mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "registry/machine_registry.hpp"
#include "support/answer_here.hpp"
#include "support/logged_in.hpp"
#include "support/network_namespace.hpp"
#include "wake/endpoints.hpp"
#include "wake/expected_packet.hpp"
#include "wake/output_capture.hpp"
#include "wake/wake_targets.hpp"

using namespace lupre;

namespace {

const bool privateNetwork = testing_support::usePrivateNetwork();

constexpr int machineCount = 40;
constexpr int wakeAllsPerThread = 10;
constexpr int threadCount = 4;
constexpr int addCount = 200;

http::Request makeRequest(const std::string& path) {
  http::Request request;
  request.method = "GET";
  request.path = path;
  request.target = path;
  testing_support::presentSession(request);
  return request;
}

// The names in a wake-all answer, in order.
std::vector<std::string> namesIn(const std::string& body) {
  std::vector<std::string> names;
  const std::regex record(R"re(\{"PCName":"([^"]*)","MAC":"00:11:22:33:44:55","Status":"OK"\})re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), record);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

TEST(WakeAllConcurrency, AnswersAreSnapshotsAndLinesStayWhole) {
  registry::MachineRegistry registry;
  registry::MachineTable machines;
  for (int i = 0; i < machineCount; ++i) {
    machines.insert_or_assign("pc" + std::to_string(100 + i), "00:11:22:33:44:55");
  }
  registry.replaceAll(machines);

  std::vector<std::vector<std::string>> bodies(threadCount);
  OutputCapture output(STDOUT_FILENO);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < wakeAllsPerThread; ++round) {
          http::Response response;
          wake::answerWakeAll(response, makeRequest("/wakeall"), registry,
                              wake::defaultWakeTargets());
          bodies[t].push_back(response.body.text());
          // Beside the adds it may find the registry busy and move: answered all the same.
          const http::Response single = testing_support::answerHere(
              [&](http::Response& answer, const http::Request& asked) {
                return wake::answerWake(answer, asked, registry, wake::defaultWakeTargets());
              },
              makeRequest("/wake/pc100"));
          EXPECT_EQ(single.status, 200);
          EXPECT_FALSE(single.body.empty());
        }
      });
    }
    threads.emplace_back([&registry] {
      for (int i = 0; i < addCount; ++i) {
        registry.set("new" + std::to_string(1000 + i), "00:11:22:33:44:55");
      }
    });
  }

  // Adds come one after another, so every answer holds the first k of them for some k, and
  // every original machine.
  std::size_t records = 0;
  for (const auto& threadBodies : bodies) {
    for (const auto& body : threadBodies) {
      const std::vector<std::string> names = namesIn(body);
      ASSERT_EQ(body.size(), body.find("}]\n") + 3) << body;
      ASSERT_GE(names.size(), static_cast<std::size_t>(machineCount));
      const std::size_t added = names.size() - machineCount;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string expected =
            i < added ? "new" + std::to_string(1000 + i) : "pc" + std::to_string(100 + i - added);
        ASSERT_EQ(names[i], expected) << body;
      }
      records += names.size();
    }
  }

  std::istringstream lines(output.text());
  const std::regex whole(R"(\{(new1\d{3}|pc1\d\d) 00:11:22:33:44:55 OK\})");
  std::size_t lineCount = 0;
  for (std::string line; std::getline(lines, line); ++lineCount) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(lineCount, records);
}

// While it lives, standard output is a pipe that is full from the start, as when a supervisor
// stops draining it: every write to it blocks until drain() reads.
class StalledOutput {
 public:
  StalledOutput() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe");
    }
    ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
    ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    for (ssize_t n = 0; n >= 0;) {
      n = ::write(pipe_[1], filler.data(), filler.size());
      if (n > 0) {
        filled_ += static_cast<std::size_t>(n);
      }
    }
    ::fcntl(pipe_[1], F_SETFL, 0);
    std::fflush(nullptr);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(pipe_[1], STDOUT_FILENO);
  }
  ~StalledOutput() {
    restore();
    ::close(pipe_[0]);
  }
  StalledOutput(const StalledOutput&) = delete;
  StalledOutput& operator=(const StalledOutput&) = delete;

  // Reads on another thread from now on; `lines()` has what came after the filler.
  void drain() {
    drainer_ = std::jthread([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
        read_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  // Gives standard output back; once every writer is done, the drain ends.
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      ::close(pipe_[1]);
      saved_ = -1;
    }
    if (drainer_.joinable()) {
      drainer_.join();
    }
  }
  std::string lines() const { return read_.substr(filled_); }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::size_t filled_ = 0;
  std::string read_;
  std::jthread drainer_;
};

// Long enough for any walk of three machines; an add that waits longer waits for the output.
constexpr auto addDeadline = std::chrono::seconds(30);

TEST(WakeAllConcurrency, AStalledStandardOutputHoldsUpNoAdd) {
  registry::MachineRegistry registry;
  registry.replaceAll({{"a", "00:11:22:33:44:55"}, {"b", "zz"}, {"c", "00-11-22-33-44-55"}});
  testing_support::DatagramCapture capture;
  std::string body;
  std::future_status added = std::future_status::timeout;
  std::future<void> add;
  std::optional<std::string> packet;
  {
    StalledOutput output;
    std::jthread wakeAll([&] {
      http::Response response;
      wake::answerWakeAll(response, makeRequest("/wakeall"), registry, wake::defaultWakeTargets());
      body = response.body.text();
    });
    // The first packet goes out while the wake-all holds the registry's read lock.
    packet = capture.next();
    add = std::async(std::launch::async, [&registry] { registry.set("d", "00:11:22:33:44:55"); });
    added = add.wait_for(addDeadline);
    output.drain();
    wakeAll.join();
    add.wait();
    output.restore();
    // Checked only now: a failure message written to the stalled output would block.
    EXPECT_EQ(output.lines(),
              "{a 00:11:22:33:44:55 OK}\n"
              "{b zz invalid MAC address \"zz\": address zz: invalid MAC address}\n"
              "{c 00-11-22-33-44-55 OK}\n");
  }
  EXPECT_EQ(packet, magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6)));
  EXPECT_EQ(added, std::future_status::ready) << "the add waited for standard output";
  EXPECT_EQ(body.find("\"PCName\":\"d\""), std::string::npos) << body;
  EXPECT_TRUE(registry.lookup("d").has_value());
}

// The issue's figure: at 20,000 machines an add waited 0.28 s and more for a wake-all's sends.
constexpr int largeMachineCount = 20000;
// An add takes microseconds on its own; this allows for a slow, busy machine (and a sanitizer's
// threads on two shared cores), and an add that waits for the sends takes far longer.
constexpr auto addLatencyBound = std::chrono::milliseconds(LUPRE_SANITIZED ? 250 : 50);

TEST(WakeAllConcurrency, AnAddDuringALargeWakeAllWaitsForNoSend) {
  registry::MachineTable machines;
  for (int i = 0; i < largeMachineCount; ++i) {
    machines.insert_or_assign("pc" + std::to_string(100000 + i), "00:11:22:33:44:55");
  }
  registry::MachineRegistry registry;
  registry.replaceAll(std::move(machines));
  testing_support::DatagramCapture capture;
  std::atomic<bool> wakeAllDone = false;
  std::string body;
  std::chrono::steady_clock::duration addTook{};
  bool addedBeforeTheEnd = false;
  {
    OutputCapture output(STDOUT_FILENO);
    std::jthread wakeAll([&] {
      http::Response response;
      wake::answerWakeAll(response, makeRequest("/wakeall"), registry, wake::defaultWakeTargets());
      body = response.body.text();
      wakeAllDone = true;
    });
    // The first packet is out: the wake-all is in its sends.
    ASSERT_TRUE(capture.next().has_value());
    const auto before = std::chrono::steady_clock::now();
    // Last in the table's order: the add moves no machine, so its time is the lock's.
    registry.set("zz-added", "00:11:22:33:44:55");
    addTook = std::chrono::steady_clock::now() - before;
    addedBeforeTheEnd = !wakeAllDone;
  }
  const auto tookMicroseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(addTook).count();
  std::cout << "add during a wake-all of " << largeMachineCount << " machines: " << tookMicroseconds
            << " us\n";
  EXPECT_LT(addTook, addLatencyBound);
  EXPECT_TRUE(addedBeforeTheEnd) << "the add waited for the wake-all";
  std::size_t woken = 0;
  for (std::size_t at = body.find("\"Status\":\"OK\""); at != std::string::npos;
       at = body.find("\"Status\":\"OK\"", at + 1)) {
    ++woken;
  }
  EXPECT_EQ(woken, static_cast<std::size_t>(largeMachineCount));
  EXPECT_EQ(body.find("\"PCName\":\"zz-added\""), std::string::npos);
}

}  // namespace
