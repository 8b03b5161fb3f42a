// The service binary as a whole: its start-up lines and exit statuses, and the machine file
// that it reads at start and writes with each change and at the orderly stop. Nothing here
// wakes a machine, so the service talks over loopback only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/certificate.hpp"
#include "support/client.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class ServiceProcessTest : public ::testing::Test {
 protected:
  // Starts the service with these settings in the test's directory, by default on the test's
  // port.
  std::unique_ptr<RunningService> start(ServiceSettings settings = {}) const {
    if (settings.port == 0) {
      settings.port = port;
    }
    return std::make_unique<RunningService>(work.path(), settings);
  }

  // Starts the service and waits until it accepts connections.
  std::unique_ptr<RunningService> startServing(const ServiceSettings& settings = {}) const {
    auto service = start(settings);
    EXPECT_TRUE(service->waitUntilServing()) << service->errors();
    return service;
  }

  // Under Wine a killed program's listening socket belongs to the wineserver until it notices
  // the end, and may still take connections: a start next to a kill takes a port of its own.
  std::unique_ptr<RunningService> startOnAPortOfItsOwn() const {
    return startServing({.port = freePort()});
  }

  std::string startLine(const std::string& machineFile = "./machines.json") const {
    return "WoL server listening on :" + std::to_string(port) + " (DB: " + machineFile + ")";
  }

  TempDir work;
  const unsigned short port = freePort();
  const fs::path machineFile = work / "machines.json";
};

FetchOptions withCookie(const RunningService& service) {
  FetchOptions options;
  options.headers = {service.cookieHeader()};
  return options;
}

// Under Wine, Wine itself may add a line when the process ends while one of its threads waits
// on the wineserver ("wine client error:..."); that line is not the service's.
bool isRunnerLine(const std::string& text) {
  return wineServerOfThisProgram() != nullptr && text.starts_with("wine client error:");
}

// The messages of the console log, each line checked for its time stamp.
std::vector<std::string> logMessages(const std::string& errors) {
  static const std::regex line(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
  std::vector<std::string> messages;
  std::istringstream lines(errors);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) {
      messages.push_back(match[1]);
    } else if (!isRunnerLine(text)) {
      ADD_FAILURE() << "not a log line: " << text;
    }
  }
  return messages;
}

TEST_F(ServiceProcessTest, EachStopSignalSavesTheMachinesAndEndsWithStatus0) {
  for (const int signal : {SIGTERM, SIGINT}) {
    fs::remove(machineFile);
    auto service = startServing();
    EXPECT_FALSE(fs::exists(machineFile)) << "no file is made at start";
    EXPECT_EQ(service->stop(signal), 0) << service->errors();
    EXPECT_EQ(logMessages(service->errors()), std::vector<std::string>{startLine()});
    EXPECT_EQ(readFile(machineFile), "{}\n");
    EXPECT_FALSE(fs::exists(work / "machines.json.tmp"));
  }
}

TEST_F(ServiceProcessTest, NoFileIsMadeUntilSomethingChanges) {
  auto service = startServing();
  ASSERT_EQ(service->logIn().status, 303);
  const Reply removed = fetch(service->url("/remove?name=nobody"), withCookie(*service));
  EXPECT_EQ(removed.status, 303) << removed.body;
  EXPECT_FALSE(fs::exists(machineFile)) << "removing a name that is not there changes nothing";
  const Reply added =
      fetch(service->url("/add?name=PC&mac=00:11:22:33:44:55"), withCookie(*service));
  EXPECT_EQ(added.status, 303) << added.body;
  EXPECT_EQ(readFile(machineFile), "{\"PC\":\"00:11:22:33:44:55\"}\n");
  EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
}

TEST_F(ServiceProcessTest, RepeatedSignalsSaveOnce) {
  // A failing save shows in the log each time it runs.
  fs::create_directory(work / "machines.json.tmp");
  auto service = startServing();
  service->signal(SIGTERM);
  service->signal(SIGINT);
  EXPECT_EQ(service->stop(SIGTERM), 1) << service->errors();
  EXPECT_EQ(logMessages(service->errors()),
            (std::vector<std::string>{
                startLine(), "error saving machines: open ./machines.json.tmp: is a directory"}));
}

TEST_F(ServiceProcessTest, AStopWhoseSaveFailsLogsItAndEndsWithStatus1) {
  const fs::path directory = work / "db";
  fs::create_directory(directory);
  const std::string file = (directory / "machines.json").string();
  auto service = startServing({.environment = {{"LUPRE_PRODUCTIVE", "1"}, {"LUPRE_DB", file}}});
  fs::remove(directory);
  EXPECT_EQ(service->stop(SIGINT), 1) << service->errors();
  EXPECT_EQ(logMessages(service->errors()),
            (std::vector<std::string>{startLine(file), "error saving machines: open " + file +
                                                           ".tmp: no such file or directory"}));
  EXPECT_FALSE(fs::exists(directory));
}

// Mounts made from here on are this test program's own, and the service's, which inherits the
// namespace: the machine's mounts stay as they are. Needs root.
void enterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error("cannot make a mount namespace");
  }
}

// A folder that refuses to be written while refuse() holds, and takes writes again after
// accept(). Each kind is a way a disk fails under a running service.
class RefusingFolder {
 public:
  explicit RefusingFolder(fs::path folder) : folder_(std::move(folder)) {}
  virtual ~RefusingFolder() = default;
  RefusingFolder(const RefusingFolder&) = delete;
  RefusingFolder& operator=(const RefusingFolder&) = delete;

  const fs::path& folder() const { return folder_; }
  virtual void refuse() = 0;
  virtual void accept() = 0;
  // The reason a write of the machine file `file` fails while refused.
  virtual std::string reason(const std::string& file) const = 0;

 private:
  fs::path folder_;
};

// Nothing can be written, root included: without root by its mode, as root by a read-only
// bind mount of itself.
class ReadOnlyFolder : public RefusingFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : RefusingFolder(std::move(folder)) {
    fs::create_directory(this->folder());
    if (::geteuid() == 0) {
      enterPrivateMountNamespace();
      const char* path = this->folder().c_str();
      if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("cannot bind " + this->folder().string());
      }
    }
  }
  ~ReadOnlyFolder() override {
    accept();
    if (::geteuid() == 0) {
      ::umount(folder().c_str());
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  void refuse() override { remount(MS_RDONLY, fs::perms(0555)); }
  void accept() override { remount(0, fs::perms(0755)); }
  std::string reason(const std::string& file) const override {
    return "open " + file +
           ".tmp: " + (::geteuid() == 0 ? "read-only file system" : "permission denied");
  }

 private:
  void remount(unsigned long readOnly, fs::perms mode) {
    if (::geteuid() != 0) {
      fs::permissions(folder(), mode);
    } else if (::mount(nullptr, folder().c_str(), nullptr, MS_BIND | MS_REMOUNT | readOnly,
                       nullptr) != 0) {
      throw std::runtime_error("cannot remount " + folder().string());
    }
  }
};

// A small disk of its own (a tmpfs), filled to the last byte while refused. Needs root.
class FullFolder : public RefusingFolder {
 public:
  explicit FullFolder(fs::path folder) : RefusingFolder(std::move(folder)) {
    fs::create_directory(this->folder());
    enterPrivateMountNamespace();
    if (::mount("lupre-test", this->folder().c_str(), "tmpfs", 0, "size=256k") != 0) {
      throw std::runtime_error("cannot mount a tmpfs on " + this->folder().string());
    }
  }
  ~FullFolder() override { ::umount2(folder().c_str(), MNT_DETACH); }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  void refuse() override {
    const int filler = ::open(fillerPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    // Bounded: the disk holds 256 KiB.
    for (int i = 0; i < 1024 && ::write(filler, block.data(), block.size()) > 0; ++i) {
    }
    ::close(filler);
  }
  void accept() override { fs::remove(fillerPath()); }
  std::string reason(const std::string& file) const override {
    return "write " + file + ".tmp: no space left on device";
  }

 private:
  fs::path fillerPath() const { return folder() / "filler"; }
};

// The folder is gone while refused (removed by hand, an unmounted disk), and made again.
class VanishedFolder : public RefusingFolder {
 public:
  explicit VanishedFolder(fs::path folder) : RefusingFolder(std::move(folder)) {
    fs::create_directory(this->folder());
  }
  void refuse() override { fs::remove_all(folder()); }
  void accept() override { fs::create_directory(folder()); }
  std::string reason(const std::string& file) const override {
    return "open " + file + ".tmp: no such file or directory";
  }
};

// A change that the disk refuses is undone and answered with an error that names the reason,
// so that the list, the page and the file agree; each failed write logs its line; once the
// disk takes writes again, changes are answered as done and are in the file; a stop whose
// save the disk refuses logs it and ends with status 1.
class RefusedChanges : public ServiceProcessTest {
 protected:
  void expectUndoneUntilTheDiskTakesWrites(RefusingFolder& disk) {
    const std::string file = (disk.folder() / "machines.json").string();
    const std::string before = "{\"old\":\"00:11:22:33:44:55\"}\n";
    writeFile(file, before);
    auto service = startServing({.environment = {{"LUPRE_PRODUCTIVE", "1"}, {"LUPRE_DB", file}}});
    ASSERT_EQ(service->logIn().status, 303);
    const auto list = [&] { return fetch(service->url("/list"), withCookie(*service)).body; };
    const std::string reason = disk.reason(file);

    disk.refuse();
    for (const char* change : {"/add?name=PC+1&mac=00-11-22-33-44-01", "/remove?name=old"}) {
      const Reply reply = fetch(service->url(change), withCookie(*service));
      EXPECT_EQ(reply.status, 500) << change;
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << change;
      EXPECT_EQ(reply.body, "not saved, so not changed: " + reason + "\n") << change;
      EXPECT_EQ(list(), before) << change << ": undone in memory";
    }
    const std::string afterRefusal = fs::exists(file) ? readFile(file) : std::string();
    EXPECT_TRUE(afterRefusal.empty() || afterRefusal == before) << afterRefusal;
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    disk.accept();
    const Reply added =
        fetch(service->url("/add?name=PC+1&mac=00-11-22-33-44-01"), withCookie(*service));
    EXPECT_EQ(added.status, 303) << added.body;
    EXPECT_EQ(added.header("Location"), "/manage");
    const std::string after = "{\"PC 1\":\"00-11-22-33-44-01\",\"old\":\"00:11:22:33:44:55\"}\n";
    EXPECT_EQ(readFile(file), after);
    EXPECT_EQ(list(), after);

    disk.refuse();
    EXPECT_EQ(service->stop(SIGINT), 1) << service->errors();
    const std::string refused = "error saving machines: " + reason;
    std::vector<std::string> messages = logMessages(service->errors());
    // The login names its client: this test's own connection, from some port of 127.0.0.1.
    ASSERT_GE(messages.size(), 2U);
    EXPECT_TRUE(messages[1].starts_with("login: 127.0.0.1:") && messages[1].ends_with(" logged in"))
        << messages[1];
    messages.erase(messages.begin() + 1);
    EXPECT_EQ(messages, (std::vector<std::string>{startLine(file), refused, refused, refused}));
    disk.accept();
    if (fs::exists(file)) {
      EXPECT_EQ(readFile(file), after) << "the stop left the last file whole";
    }
    EXPECT_FALSE(fs::exists(file + ".tmp"));
  }
};

TEST_F(RefusedChanges, AReadOnlyFolder) {
  if (wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "the wineserver opens the files, outside this program's mount namespace";
  }
  ReadOnlyFolder disk(work / "db");
  expectUndoneUntilTheDiskTakesWrites(disk);
}

TEST_F(RefusedChanges, AFullDisk) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small disk needs root";
  }
  if (wineServerOfThisProgram() != nullptr) {
    GTEST_SKIP() << "the wineserver opens the files, outside this program's mount namespace";
  }
  FullFolder disk(work / "db");
  expectUndoneUntilTheDiskTakesWrites(disk);
}

TEST_F(RefusedChanges, AFolderThatVanished) {
  VanishedFolder disk(work / "db");
  expectUndoneUntilTheDiskTakesWrites(disk);
}

TEST_F(ServiceProcessTest, ListenerFailuresFollowTheStartLineAndEndWithStatus1) {
  // Something else holds the port, on every local address.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  // The setting is used as it stands: a blank makes it no port, though a free one follows.
  const std::string blankBeforePort = std::string(" ") + std::to_string(freePort());
  const unsigned short otherPort = freePort();
  const std::pair<std::string, ServiceSettings> cases[] = {
      {std::to_string(port), {}},
      {"no-port", {.environment = {{"HTTP_PORT", "no-port"}}}},
      {blankBeforePort, {.environment = {{"HTTP_PORT", blankBeforePort}}}},
      // TLS, the default, without the certificate files.
      {std::to_string(otherPort), {.port = otherPort, .unset = {"HTTP_TLS"}}},
  };
  for (const auto& [portSetting, settings] : cases) {
    auto service = start(settings);
    EXPECT_EQ(service->waitForExit(), 1) << service->errors();
    const std::vector<std::string> messages = logMessages(service->errors());
    ASSERT_EQ(messages.size(), 2U) << service->errors();
    EXPECT_EQ(messages[0], "WoL server listening on :" + portSetting + " (DB: ./machines.json)");
    EXPECT_TRUE(messages[1].starts_with("http server error: ")) << messages[1];
    EXPECT_FALSE(fs::exists(machineFile));
    if (portSetting == std::to_string(port)) {
      // In words on every system, Windows' Winsock numbers included.
      EXPECT_EQ(messages[1],
                "http server error: listen tcp :" + portSetting + ": bind: address already in use");
    }
  }
  ::close(holder);
}

TEST_F(ServiceProcessTest, ServesHttpsWithTheDefaultCertificateFiles) {
  // The certificate is made as ./server-cert.pem and ./server-key.pem; only HTTP_TLS_... would
  // name other files.
  auto service = startServing(
      {.tls = true, .unset = {"HTTP_TLS", "HTTP_TLS_CERTIFICATE", "HTTP_TLS_PRIVATEKEY"}});
  EXPECT_EQ(fetch(service->url("/login")).status, 200);
  EXPECT_EQ(service->stop(), 0) << service->errors();
}

// Paths are UTF-8 inside the service on every system, wide at the Windows API.
TEST_F(ServiceProcessTest, ServesHttpsWithCertificateFilesBelowANonAsciiFolder) {
  const fs::path folder = work.path() / "J\xC3\xBCrgen \xE2\x82\xAC";
  fs::create_directories(folder);
  const CertificateFiles files = makeCertificate(folder);
  auto service =
      startServing({.tls = true,
                    .environment = {{"HTTP_TLS_CERTIFICATE", files.certificate.string()},
                                    {"HTTP_TLS_PRIVATEKEY", files.privateKey.string()}}});
  EXPECT_EQ(fetch(service->url("/login")).status, 200);
  EXPECT_EQ(service->stop(), 0) << service->errors();
}

TEST_F(ServiceProcessTest, AnUnusablePasswordSettingStopsTheStartWithStatus1) {
  const std::string tooLong(73, 'p');
  const ServiceSettings cases[] = {
      {.unset = {"LUPRE_PASSWORD"}},
      {.password = ""},
      {.password = tooLong},
  };
  for (const ServiceSettings& settings : cases) {
    auto service = start(settings);
    EXPECT_EQ(service->waitForExit(), 1) << service->errors();
    const std::vector<std::string> messages = logMessages(service->errors());
    ASSERT_EQ(messages.size(), 1U) << service->errors();
    EXPECT_NE(messages[0].find("LUPRE_PASSWORD"), std::string::npos) << messages[0];
    EXPECT_EQ(service->errors().find(tooLong), std::string::npos);
  }
}

// Once hashed, the plain password is gone from the process's environment, which
// /proc/PID/environ would otherwise show for as long as it runs; logging in still works.
TEST_F(ServiceProcessTest, ThePlainPasswordLeavesTheEnvironmentOnceHashed) {
  auto service = startServing();
  const std::string environment =
      readFile("/proc/" + std::to_string(service->startedProcessId()) + "/environ");
  EXPECT_EQ(environment.find(ServiceSettings{}.password), std::string::npos);
  EXPECT_EQ(service->logIn().status, 303);
  EXPECT_EQ(service->stop(), 0) << service->errors();
}

TEST_F(ServiceProcessTest, AnUnreadableMachineFileStopsTheStartWithStatus1) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"PC\":1}", "decode ./machines.json: member \"PC\" holds a number, not a string or null"},
      {"\xEF\xBB\xBF{}",
       "decode ./machines.json: invalid byte 0xef at offset 0, expected a JSON value"},
      {" \n", "decode ./machines.json: unexpected end of input, expected a JSON value"},
  };
  for (const auto& [content, message] : cases) {
    writeFile(machineFile, content);
    auto service = start();
    EXPECT_EQ(service->waitForExit(), 1) << service->errors();
    EXPECT_EQ(logMessages(service->errors()), std::vector<std::string>{message});
    EXPECT_EQ(readFile(machineFile), content);
  }

  fs::remove(machineFile);
  fs::create_directory(machineFile);
  auto service = start();
  EXPECT_EQ(service->waitForExit(), 1) << service->errors();
  EXPECT_EQ(
      logMessages(service->errors()),
      std::vector<std::string>{"decode ./machines.json: read ./machines.json: is a directory"});
}

// The failure that locks a client out writes one line, for tools that read the log; the
// refused guesses after it write none, and no guess shows.
TEST_F(ServiceProcessTest, ALockOutIsLoggedOnceWithoutTheGuesses) {
  auto service = startServing();
  FetchOptions guess;
  guess.method = "POST";
  guess.headers = {"Content-Type: application/x-www-form-urlencoded"};
  guess.body = "username=root&password=wrong+guess";
  for (int attempt = 0; attempt < 8; ++attempt) {
    EXPECT_EQ(fetch(service->url("/login"), guess).status, attempt < 5 ? 401 : 429) << attempt;
  }
  EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
  const std::vector<std::string> messages = logMessages(service->errors());
  ASSERT_EQ(messages.size(), 2U) << service->errors();
  EXPECT_EQ(messages[0], startLine());
  EXPECT_TRUE(std::regex_match(
      messages[1], std::regex(R"(login: client 127\.0\.0\.1 locked out after 5 failed logins )"
                              R"(until \d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << messages[1];
  EXPECT_EQ(service->errors().find("wrong"), std::string::npos) << service->errors();
}

// The machine file is loaded as it is, but each machine that the add endpoint would refuse
// gets a line at start that says what is wrong with it; all of them are served and written
// back unchanged.
TEST_F(ServiceProcessTest, OddStoredMachinesAreLoggedAtStartAndKept) {
  const std::string stored =
      R"({"":"00:11:22:33:44:55"," pad ":" 00:11:22:33:44:55","/pc":"00:11:22:33:44:55",)"
      R"("nothing":null,"nul\u0000":"00:11:22:33:44:5\u0000","ok":"00:11:22:33:44:55",)"
      R"("x//y":"zz"})"
      "\n";
  writeFile(machineFile, stored);
  std::string listed = stored;
  listed.replace(listed.find("null"), 4, "\"\"");
  auto service = startServing();
  ASSERT_EQ(service->logIn().status, 303);
  EXPECT_EQ(fetch(service->url("/list"), withCookie(*service)).body, listed);
  EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
  const std::string file = "./machines.json: machine ";
  std::vector<std::string> messages = logMessages(service->errors());
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().starts_with("login: 127.0.0.1:")) << messages.back();
  messages.pop_back();
  EXPECT_EQ(
      messages,
      (std::vector<std::string>{
          file + R"("" (MAC text "00:11:22:33:44:55") has an empty name; kept as stored)",
          file + R"(" pad " (MAC text " 00:11:22:33:44:55") has white space around the name )"
                 R"(and white space around the MAC text; kept as stored)",
          file + R"("/pc" (MAC text "00:11:22:33:44:55") has a name that no wake path )"
                 R"(reaches; kept as stored)",
          file + R"("nothing" (MAC text "") has an empty MAC text; kept as stored)",
          file + R"("nul\x00" (MAC text "00:11:22:33:44:5\x00") has a MAC text that is no MAC )"
                 R"(address; kept as stored)",
          file + R"("x//y" (MAC text "zz") has a name that no wake path reaches and a MAC )"
                 R"(text that is no MAC address; kept as stored)",
          startLine()}));
  EXPECT_EQ(readFile(machineFile), listed);
}

TEST_F(ServiceProcessTest, MachinesSurviveARestartThroughTheMachineFile) {
  writeFile(machineFile, "{\"b\":\"2\",\"a\":null,\"b\":\"3\"} trailing bytes");
  auto first = startServing();
  ASSERT_EQ(first->logIn().status, 303);
  const Reply added =
      fetch(first->url("/add?name=New+PC&mac=00-11-22-AA-BB-CC"), withCookie(*first));
  EXPECT_EQ(added.status, 303) << added.body;
  const std::string saved = "{\"New PC\":\"00-11-22-AA-BB-CC\",\"a\":\"\",\"b\":\"3\"}\n";
  EXPECT_EQ(readFile(machineFile), saved) << "the change is on the disk before its answer";
  ASSERT_EQ(first->stop(SIGTERM), 0) << first->errors();
  EXPECT_EQ(readFile(machineFile), saved);

  auto second = startServing();
  const FetchOptions oldSession = withCookie(*first);
  const Reply stale = fetch(second->url("/list"), oldSession);
  EXPECT_EQ(stale.status, 303) << "a restart ends every session";
  EXPECT_EQ(stale.header("Location"), "/login");
  ASSERT_EQ(second->logIn().status, 303);
  EXPECT_NE(second->cookieHeader(), first->cookieHeader());
  const Reply listed = fetch(second->url("/list"), withCookie(*second));
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, saved);
  ASSERT_EQ(second->stop(SIGINT), 0) << second->errors();
  EXPECT_EQ(readFile(machineFile), saved);
}

// Each case changes the machines of a service that started with one, from several clients at
// once, and kills it (SIGKILL, nothing saved at a stop) right after the last answer: every
// change that was answered comes back at the next start.
TEST_F(ServiceProcessTest, AnsweredChangesSurviveAKill) {
  const std::string before = "{\"PC 1\":\"00:11:22:33:44:55\"}\n";
  std::vector<std::string> burst;
  std::string afterBurst = "{\"PC 1\":\"00:11:22:33:44:55\"";
  for (int number = 0; number < 100; ++number) {
    std::string digits = std::to_string(number);
    digits.insert(0, 2 - digits.size(), '0');
    burst.push_back("/add?name=pc" + digits + "&mac=00-11-22-33-44-" + digits);
    afterBurst += ",\"pc" + digits + "\":\"00-11-22-33-44-" + digits + "\"";
  }
  afterBurst += "}\n";
  const struct {
    const char* name;
    std::vector<std::string> changes;
    std::string after;
  } cases[] = {
      {"add",
       {"/add?name=New+PC&mac=00-11-22-AA-BB-CC"},
       "{\"New PC\":\"00-11-22-AA-BB-CC\",\"PC 1\":\"00:11:22:33:44:55\"}\n"},
      {"replace", {"/add?name=PC+1&mac=AA-BB-CC-DD-EE-FF"}, "{\"PC 1\":\"AA-BB-CC-DD-EE-FF\"}\n"},
      {"remove", {"/remove?name=PC+1"}, "{}\n"},
      {"burst of 100", burst, afterBurst},
  };
  constexpr std::size_t clients = 8;
  for (const auto& c : cases) {
    // Named, not bound: clang 14 cannot capture a structured binding in a lambda.
    const std::vector<std::string>& changes = c.changes;
    SCOPED_TRACE(c.name);
    writeFile(machineFile, before);
    auto service = startOnAPortOfItsOwn();
    ASSERT_EQ(service->logIn().status, 303);
    std::vector<std::thread> senders;
    std::atomic<std::size_t> answered{0};
    for (std::size_t client = 0; client < clients; ++client) {
      senders.emplace_back([&, client] {
        for (std::size_t change = client; change < changes.size(); change += clients) {
          const Reply reply = fetch(service->url(changes[change]), withCookie(*service));
          EXPECT_EQ(reply.status, 303) << changes[change] << ": " << reply.body;
          answered += reply.status == 303 ? 1 : 0;
        }
      });
    }
    for (std::thread& sender : senders) {
      sender.join();
    }
    service->signal(SIGKILL);
    EXPECT_EQ(service->waitForExit(), 128 + SIGKILL);
    ASSERT_EQ(answered, changes.size());

    auto restarted = startOnAPortOfItsOwn();
    ASSERT_EQ(restarted->logIn().status, 303);
    EXPECT_EQ(fetch(restarted->url("/list"), withCookie(*restarted)).body, c.after);
    EXPECT_EQ(restarted->stop(SIGTERM), 0) << restarted->errors();
  }
}

// Clients that keep adding machines of names of their own ("PREFIX-CLIENT-ROUND") until the
// service ends, at most 300 each, and keep the names that were answered.
class Adders {
 public:
  Adders(const RunningService& service, const std::string& prefix) {
    for (int client = 0; client < 16; ++client) {
      clients_.emplace_back([this, &service, prefix, client] {
        for (int round = 0; round < 300; ++round) {
          std::string name = prefix;
          name.append("-").append(std::to_string(client)).append("-").append(std::to_string(round));
          try {
            if (fetch(service.url("/add?name=" + name + "&mac=00-11-22-33-44-55"),
                      withCookie(service))
                    .status != 303) {
              return;
            }
          } catch (const std::exception&) {
            return;  // the service has ended
          }
          const std::lock_guard hold(mutex_);
          answered_.push_back(name);
        }
      });
    }
  }
  ~Adders() { join(); }
  Adders(const Adders&) = delete;
  Adders& operator=(const Adders&) = delete;

  // Waits until `count` adds have been answered, or all clients have ended, at most 20 s.
  void waitForAnswers(std::size_t count) {
    for (int wait = 0; wait < 2000; ++wait) {
      {
        const std::lock_guard hold(mutex_);
        if (answered_.size() >= count) {
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Once the service has ended: the names that it answered.
  std::vector<std::string> join() {
    for (std::thread& client : clients_) {
      if (client.joinable()) {
        client.join();
      }
    }
    return answered_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> answered_;
  std::vector<std::thread> clients_;
};

void expectEveryName(const std::string& list, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    EXPECT_NE(list.find("\"" + name + "\":"), std::string::npos) << name << " was answered";
  }
}

// From the moment the stop begins, a change is either in the file that the stop leaves or not
// answered: clients keep adding while the stop signal arrives.
TEST_F(ServiceProcessTest, NoChangeIsAnsweredThatTheStopLeavesOut) {
  auto service = startServing();
  ASSERT_EQ(service->logIn().status, 303);
  Adders adders(*service, "stop");
  adders.waitForAnswers(100);
  EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
  expectEveryName(readFile(machineFile), adders.join());
}

// A kill amid writes, while other adds wait for theirs: each time the next start reads a whole
// file that holds every add answered before.
TEST_F(ServiceProcessTest, KillsAmidWritesLeaveAWholeFileWithEveryAnsweredChange) {
  std::vector<std::string> answered;
  for (int round = 0; round < 4; ++round) {
    auto service = startOnAPortOfItsOwn();
    ASSERT_EQ(service->logIn().status, 303);
    const Reply listed = fetch(service->url("/list"), withCookie(*service));
    ASSERT_EQ(listed.status, 200);
    expectEveryName(listed.body, answered);
    Adders adders(*service, "kill" + std::to_string(round));
    adders.waitForAnswers(20 + 10 * static_cast<std::size_t>(round));
    service->signal(SIGKILL);
    EXPECT_EQ(service->waitForExit(), 128 + SIGKILL);
    const std::vector<std::string> more = adders.join();
    answered.insert(answered.end(), more.begin(), more.end());
  }
  EXPECT_GE(answered.size(), 20U);
  auto last = startOnAPortOfItsOwn();
  ASSERT_EQ(last->logIn().status, 303);
  expectEveryName(fetch(last->url("/list"), withCookie(*last)).body, answered);
  EXPECT_EQ(last->stop(SIGTERM), 0) << last->errors();
}

}  // namespace
