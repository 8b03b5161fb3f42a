// The Windows zip (packaging/windows/build-package): its files, and lupre.exe from it, started
// in its folder under Wine in this program's private network, serving the page with the static
// files beside it. The Windows build runs it (tests/windows.cmake) with LUPRE_ZIP and
// LUPRE_WINE_TEMPLATE; without them it skips.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_server.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Unpacks the zip afresh for each test and checks it from two sides: what lies in its folder, and
// how the program in it behaves when run. The fixture reads its two settings from the environment,
// runs unzip in a temporary directory and keeps the unpacked folder, which the first test lists
// and compares and the second uses as the working directory of lupre.exe. The network is set up
// while this constant is initialised, during start-up, so that it is in place before a test starts
// a process.
const bool privateNetwork = usePrivateNetwork();

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one give the same result, so the skip in SetUp covers both.
  return value == nullptr ? std::string() : value;
}

class Zip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zip.empty() || templatePrefix.empty()) {
      GTEST_SKIP() << "LUPRE_ZIP or LUPRE_WINE_TEMPLATE unset (the Windows build runs this test)";
    }
    Process unzip({"unzip", "-q", zip}, {{"PATH", variable("PATH")}}, unpacked.path());
    // A fatal failure here or below returns from SetUp, and the test body then does not run on a
    // half-unpacked folder.
    ASSERT_EQ(unzip.wait(std::chrono::seconds(60)), 0) << unzip.errors();
    const fs::directory_iterator top(unpacked.path());
    // An empty directory gives the end iterator, which must not be dereferenced.
    ASSERT_NE(top, fs::directory_iterator());
    folder = top->path();
  }

  // The files of the folder, as paths below it.
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        found.push_back(entry.path().lexically_relative(folder).string());
      }
    }
    // Directory iteration has no specified order; sorting makes the list comparable with a fixed
    // one.
    std::sort(found.begin(), found.end());
    return found;
  }

  const std::string zip = variable("LUPRE_ZIP");
  const std::string templatePrefix = variable("LUPRE_WINE_TEMPLATE");
  TempDir unpacked;
  fs::path folder;
};

TEST_F(Zip, HoldsTheProgramItsStaticFilesHowToStartItAndTheLicences) {
  // A folder named as the zip.
  EXPECT_EQ(folder.filename().string() + ".zip", fs::path(zip).filename().string());
  // Listed in the byte order that files() sorts by, capitals before small letters. The whole list
  // is compared, so an extra file fails the test just as a missing one does.
  std::vector<std::string> expected{"README.txt",
                                    "licences/boost.txt",
                                    "licences/bootstrap.txt",
                                    "licences/fmt.txt",
                                    "licences/gcc-runtime.txt",
                                    "licences/libxcrypt.txt",
                                    "licences/mingw-w64.txt",
                                    "licences/nghttp2.txt",
                                    "licences/openssl.txt",
                                    "lupre.exe",
                                    "static/css/bootstrap.min.css",
                                    "static/css/lupre.css",
                                    "static/favicon.ico",
                                    "static/js/bootstrap.bundle.min.js",
                                    "static/js/lupre.js"};
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(readFile(folder / "static/css/bootstrap.min.css"),
            readFile("/usr/share/javascript/bootstrap5/css/bootstrap.min.css"));
  EXPECT_EQ(readFile(folder / "static/favicon.ico"),
            readFile(fs::path(LUPRE_SOURCE_DIR) / "assets/favicon.ico"));
  const std::string readme = readFile(folder / "README.txt");
  EXPECT_NE(readme.find("set LUPRE_PASSWORD="), std::string::npos);
  EXPECT_NE(readme.find("\r\n"), std::string::npos) << "Windows line ends";
  EXPECT_NE(readFile(folder / "licences/openssl.txt").find("Apache License"), std::string::npos);
  EXPECT_NE(readFile(folder / "licences/boost.txt").find("Boost Software License - Version 1.0"),
            std::string::npos);
}

TEST_F(Zip, ItsProgramServesThePageWithTheStaticFilesBesideIt) {
  WineServer server(templatePrefix);
  auto environment = server.environment();
  const unsigned short port = freePort();
  environment.insert({{"LUPRE_PASSWORD", "correct horse"},
                      {"HTTP_TLS", "false"},
                      {"HTTP_PORT", std::to_string(port)}});
  server.checkSameNetwork();
  Process lupre({"wine", (folder / "lupre.exe").string()}, environment, folder);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Reply login;
  // Status 0 means no reply yet. A reply of another status ends the wait, as do the program's exit
  // and the deadline, so a 500 fails the assertion below at once instead of being retried.
  while (login.status == 0 && lupre.running() && std::chrono::steady_clock::now() < deadline) {
    try {
      login = fetch(base + "/login");
    } catch (const std::exception&) {
      // Until the program listens, fetch throws; the pause keeps this to about 300 attempts in the
      // 30 seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_EQ(login.status, 200) << lupre.errors();
  EXPECT_NE(login.body.find("/static/css/bootstrap.min.css"), std::string::npos);
  for (const char* file : {"css/bootstrap.min.css", "js/bootstrap.bundle.min.js", "favicon.ico"}) {
    const Reply served = fetch(base + "/static/" + file);
    EXPECT_EQ(served.status, 200) << file;
    EXPECT_EQ(served.body, readFile(folder / "static" / file)) << file;
  }
  // The program must end by itself with code 0 on an interrupt, while the Wine server, declared
  // before it, still exists.
  lupre.signal(SIGINT);
  EXPECT_EQ(lupre.wait(), 0) << lupre.errors();
}

}  // namespace
