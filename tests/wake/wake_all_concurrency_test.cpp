// Wake-alls running at the same time as each other, as single wakes and as adds: each answer
// is one consistent state of the registry, and console lines never mix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/session_table.hpp"
#include "registry/machine_registry.hpp"
#include "support/network_namespace.hpp"
#include "wake/endpoints.hpp"
#include "wake/output_capture.hpp"

namespace {

const bool privateNetwork = testing_support::usePrivateNetwork();

constexpr char token[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr int machineCount = 40;
constexpr int wakeAllsPerThread = 10;
constexpr int threadCount = 4;
constexpr int addCount = 200;

http::Request makeRequest(const std::string& path) {
  http::Request request;
  request.method = "GET";
  request.path = path;
  request.target = path;
  request.headers.add("Cookie", std::string("session=") + token);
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
  sessionTable().insert(token, "admin");
  MachineTable machines;
  for (int i = 0; i < machineCount; ++i) {
    machines.insert_or_assign("pc" + std::to_string(100 + i), "00:11:22:33:44:55");
  }
  machineRegistry().replaceAll(machines);

  std::vector<std::vector<std::string>> bodies(threadCount);
  OutputCapture output(STDOUT_FILENO);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < wakeAllsPerThread; ++round) {
          http::Response response;
          wakeAllHandler(response, makeRequest("/wakeall"));
          bodies[t].push_back(response.body.text());
          http::Response single;
          wakeHandler(single, makeRequest("/wake/pc100"));
          EXPECT_EQ(single.status, 200);
        }
      });
    }
    threads.emplace_back([] {
      for (int i = 0; i < addCount; ++i) {
        machineRegistry().set("new" + std::to_string(1000 + i), "00:11:22:33:44:55");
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

}  // namespace
