// A quick handler that finds a writer waiting for the registry (behind a long read, as behind a
// wake-all) moves instead of waiting with it, and its continuation answers once the writer is
// through, on a thread that may wait.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "registry/endpoints.hpp"
#include "registry/machine_registry.hpp"

using namespace lupre;

namespace {

TEST(BusyRegistry, AListThatFindsAWriterWaitingMovesAndAnswersAfterIt) {
  registry::MachineRegistry registry;
  std::promise<void> held;
  std::promise<void> release;
  std::jthread longRead([&] {
    registry.read([&](const registry::MachineTable&) {
      held.set_value();
      release.get_future().wait();
    });
  });
  held.get_future().wait();
  std::jthread writer([&] { registry.set("pc", "00:11:22:33:44:55"); });
  // The writer waits once a try turns away: the lock holds off new readers for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (registry.tryRead([](const registry::MachineTable&) {}) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (registry.tryLookup("pc")) {
    release.set_value();
    FAIL() << "the writer never reached the lock";
  }

  const http::Request request;
  http::Response response;
  http::Outcome outcome = registry::listHandler(response, request, registry);
  ASSERT_TRUE(outcome.moves());
  EXPECT_EQ(outcome.pace(), http::Pace::waits);
  EXPECT_TRUE(response.headers.empty());
  EXPECT_TRUE(response.body.empty());

  release.set_value();
  writer.join();
  outcome.takeRest()(response, request);
  EXPECT_EQ(response.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(response.body.text(), "{\"pc\":\"00:11:22:33:44:55\"}\n");
}

}  // namespace
