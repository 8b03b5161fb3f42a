// The machine file's write held up, as on a slow disk: its temporary file is a FIFO, which
// takes what a pipe holds and then keeps the writer waiting until the test reads. Meanwhile
// other connections are answered, a write that fails undoes its change, and a kill leaves
// the old machine file whole. The service runs in a private network namespace, since one of
// these requests wakes a machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_server.hpp"
#include "wake/expected_packet.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const bool privateNetwork = usePrivateNetwork();

// Far more than a pipe holds (64 KiB), so that the write waits for the test; fewer machines
// than an I/O thread walks itself.
std::string manyMachines() {
  std::string file = "{\"Office PC\":\"00:11:22:33:44:55\"";
  for (int number = 1000; number < 2500; ++number) {
    file += ",\"pc" + std::to_string(number) + std::string(50, 'x') + "\":\"00:11:22:33:44:66\"";
  }
  return file + "}\n";
}

class HeldUpWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (wineServerOfThisProgram() != nullptr) {
      GTEST_SKIP() << "a FIFO is no file to Windows";
    }
    writeFile(machineFile, before);
    ASSERT_EQ(::mkfifo(temporaryFile.c_str(), 0666), 0);
    service = std::make_unique<RunningService>(work.path());
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    ASSERT_EQ(service->logIn().status, 303);
    adder = std::thread([this] {
      try {
        added = fetch(service->url("/add?name=New+PC&mac=00-11-22-AA-BB-CC"), withCookie());
      } catch (const std::exception&) {
        // The service was killed before it answered.
      }
      answered = true;
    });
    waitUntilWriting();
  }

  void TearDown() override {
    if (adder.joinable()) {
      adder.join();
    }
  }

  FetchOptions withCookie() const {
    FetchOptions options;
    options.headers = {service->cookieHeader()};
    return options;
  }

  // Until the service holds the temporary file open: its write is on its way.
  void waitUntilWriting() const {
    const fs::path descriptors = "/proc/" + std::to_string(service->startedProcessId()) + "/fd";
    const fs::path held = fs::canonical(work.path()) / "machines.json.tmp";
    for (int attempt = 0; attempt < 2000; ++attempt) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(descriptors, ignored)) {
        if (fs::read_symlink(entry.path(), ignored) == held) {
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the service never opened " << held;
  }

  // Reads what the service writes into the FIFO until it closes it: the write then goes on.
  void releaseTheWrite() const {
    const int fifo = ::open(temporaryFile.c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    char buffer[65536];
    while (::read(fifo, buffer, sizeof buffer) > 0) {
    }
    ::close(fifo);
  }

  TempDir work;
  const fs::path machineFile = work / "machines.json";
  const fs::path temporaryFile = work / "machines.json.tmp";
  const std::string before = manyMachines();
  std::unique_ptr<RunningService> service;
  std::thread adder;
  std::optional<Reply> added;
  std::atomic<bool> answered{false};
};

TEST_F(HeldUpWrite, OtherConnectionsAreAnsweredWhileTheWriteWaits) {
  DatagramCapture capture;
  const Reply list = fetch(service->url("/list"), withCookie());
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"New PC\":\"00-11-22-AA-BB-CC\""), std::string::npos)
      << "the change is in memory while it waits for the disk";
  EXPECT_EQ(fetch(service->url("/manage"), withCookie()).status, 200);
  EXPECT_EQ(fetch(service->url("/wake/Office%20PC"), withCookie()).status, 200);
  EXPECT_EQ(capture.next(), magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6)));
  EXPECT_FALSE(answered) << "the add is answered only once its write has ended";

  // A FIFO cannot be synced, so this write fails once the test has read it: the add is
  // undone and answered as on a disk that refuses, and the stop writes the file without it.
  releaseTheWrite();
  adder.join();
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->status, 500);
  EXPECT_TRUE(added->body.starts_with("not saved, so not changed: sync ./machines.json.tmp: "))
      << added->body;
  EXPECT_EQ(fetch(service->url("/list"), withCookie()).body, before);
  EXPECT_FALSE(fs::exists(temporaryFile));
  EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
  EXPECT_NE(service->errors().find("error saving machines: sync ./machines.json.tmp: "),
            std::string::npos)
      << service->errors();
  EXPECT_EQ(readFile(machineFile), before);
}

TEST_F(HeldUpWrite, AKillDuringTheWriteLeavesTheOldMachineFileWhole) {
  service->signal(SIGKILL);
  EXPECT_EQ(service->waitForExit(), 128 + SIGKILL);
  adder.join();
  EXPECT_FALSE(added.has_value()) << "an add whose write did not end was answered";
  EXPECT_EQ(readFile(machineFile), before);
}

}  // namespace
