// The service binary as a whole: its start-up lines and exit statuses, and the machine file
// that it reads at start and writes at the orderly stop. Nothing here wakes a machine, so the
// service talks over loopback only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/certificate.hpp"
#include "support/client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

using Environment = std::map<std::string, std::string>;

// The blank matters: logIn() has to send it form-encoded, and the environment test searches for
// these exact bytes.
const char* const password = "correct horse";

// Each test gets a fresh fixture, so a directory and a port of its own. The directory is also the
// working directory of the service, which makes its relative ./machines.json the same file as
// machineFile.
class ServiceProcessTest : public ::testing::Test {
 protected:
  Environment plainHttp() const {
    return {{"HTTP_TLS", "false"}, {"HTTP_PORT", portText}, {"LUPRE_PASSWORD", password}};
  }

  // Returns without waiting for the port, for the tests whose service is expected to end by
  // itself.
  std::unique_ptr<Process> start(const Environment& environment) const {
    return std::make_unique<Process>(serviceBinary(), std::vector<std::string>{}, environment,
                                     work.path());
  }

  // Starts the service and waits until it accepts connections.
  std::unique_ptr<Process> startServing(const Environment& environment) const {
    auto process = start(environment);
    // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
    // function that returns the process.
    EXPECT_TRUE(waitForPort(port)) << process->errors();
    return process;
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + portText + path; }

  // The default is the path as the service logs it, relative to its working directory, not the
  // absolute machineFile.
  std::string startLine(const std::string& machineFile = "./machines.json") const {
    return "WoL server listening on :" + portText + " (DB: " + machineFile + ")";
  }

  // A session cookie for the configured user.
  std::string logIn() const {
    FetchOptions form;
    form.method = "POST";
    form.headers = {"Content-Type: application/x-www-form-urlencoded"};
    // In a form body "+" stands for a blank, so this is the password constant in encoded form;
    // change both together.
    form.body = std::string("username=root&password=") + "correct+horse";
    const Reply reply = fetch(url("/login"), form);
    EXPECT_EQ(reply.status, 303) << reply.body;
    const std::string cookie = reply.header("Set-Cookie");
    // Keeps the name=value pair and drops the attributes behind the first ';'. Without a ';'
    // find() gives npos and the whole text is kept.
    return cookie.substr(0, cookie.find(';'));
  }

  // Members are initialised in the order of declaration: portText needs port, and machineFile
  // needs work, so neither may move above its source.
  TempDir work;
  const unsigned short port = freePort();
  const std::string portText = std::to_string(port);
  const fs::path machineFile = work / "machines.json";
};

FetchOptions withCookie(const std::string& cookie) {
  FetchOptions options;
  options.headers = {"Cookie: " + cookie};
  return options;
}

// The messages of the console log, each line checked for its time stamp.
std::vector<std::string> logMessages(const std::string& errors) {
  // A line is a date with slashes, a blank, a time with colons, a blank, then the message as group
  // 1. Being static, the expression is compiled once for all calls.
  static const std::regex line(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
  std::vector<std::string> messages;
  std::istringstream lines(errors);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) {
      messages.push_back(match[1]);
    } else {
      // Does not end the test: the stray line is reported and left out of the result, and the
      // remaining lines are still checked.
      ADD_FAILURE() << "not a log line: " << text;
    }
  }
  return messages;
}

TEST_F(ServiceProcessTest, EachStopSignalSavesTheMachinesAndEndsWithStatus0) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // Both passes share one directory, so the file saved after SIGTERM must go before the SIGINT
    // pass can show that start-up makes none. On the first pass there is nothing to remove, which
    // is no error.
    fs::remove(machineFile);
    auto service = startServing(plainHttp());
    EXPECT_FALSE(fs::exists(machineFile)) << "no file is made at start";
    service->signal(signal);
    EXPECT_EQ(service->wait(), 0) << service->errors();
    // Comparing the whole list also proves that nothing else was logged, such as a save error.
    EXPECT_EQ(logMessages(service->errors()), std::vector<std::string>{startLine()});
    // An empty table is still written, as an empty object and a newline.
    EXPECT_EQ(readFile(machineFile), "{}\n");
    EXPECT_FALSE(fs::exists(work / "machines.json.tmp"));
  }
}

TEST_F(ServiceProcessTest, RepeatedSignalsSaveOnceAndStillEndWithStatus0) {
  // A failing save shows in the log each time it runs.
  fs::create_directory(work / "machines.json.tmp");
  auto service = startServing(plainHttp());
  service->signal(SIGTERM);
  service->signal(SIGINT);
  service->signal(SIGTERM);
  EXPECT_EQ(service->wait(), 0) << service->errors();
  // Exactly two messages: a second save would run into the same directory and add a second error
  // line.
  EXPECT_EQ(logMessages(service->errors()),
            (std::vector<std::string>{
                startLine(), "error saving machines: open ./machines.json.tmp: is a directory"}));
}

TEST_F(ServiceProcessTest, AMachineDirectoryThatVanishedLogsTheSaveErrorAndEndsWithStatus0) {
  const fs::path directory = work / "db";
  fs::create_directory(directory);
  const std::string file = (directory / "machines.json").string();
  Environment environment = plainHttp();
  // LUPRE_DB is only heeded in productive mode, so both variables are needed to move the machine
  // file.
  environment["LUPRE_PRODUCTIVE"] = "1";
  environment["LUPRE_DB"] = file;
  auto service = startServing(environment);
  // Removed only once the service is up, so that the start succeeds and the save is what fails.
  // fs::remove takes only an empty directory, which holds because start-up creates no file there.
  fs::remove(directory);
  service->signal(SIGINT);
  EXPECT_EQ(service->wait(), 0) << service->errors();
  EXPECT_EQ(logMessages(service->errors()),
            (std::vector<std::string>{startLine(file), "error saving machines: open " + file +
                                                           ".tmp: no such file or directory"}));
  // The save does not bring the missing directory back.
  EXPECT_FALSE(fs::exists(directory));
}

TEST_F(ServiceProcessTest, ListenerFailuresFollowTheStartLineAndEndWithStatus1) {
  // Something else holds the port, on every local address.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // Value-initialised, so sin_addr stays 0, which is INADDR_ANY.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  Environment portTaken = plainHttp();
  Environment notAPort = plainHttp();
  notAPort["HTTP_PORT"] = "no-port";
  // The setting is used as it stands: a blank makes it no port, though a free one follows.
  Environment blankBeforePort = plainHttp();
  blankBeforePort["HTTP_PORT"] = " " + std::to_string(freePort());
  Environment noCertificate = plainHttp();
  // Without HTTP_TLS the default applies, which is TLS on, and the work directory holds no
  // certificate. The free port set next keeps the taken one from being the cause of the failure.
  noCertificate.erase("HTTP_TLS");
  noCertificate["HTTP_PORT"] = std::to_string(freePort());
  const Environment cases[] = {portTaken, notAPort, blankBeforePort, noCertificate};
  for (const Environment& environment : cases) {
    auto service = start(environment);
    EXPECT_EQ(service->wait(), 1) << service->errors();
    const std::vector<std::string> messages = logMessages(service->errors());
    // ASSERT, because the lines below index both messages.
    ASSERT_EQ(messages.size(), 2U) << service->errors();
    EXPECT_EQ(messages[0],
              "WoL server listening on :" + environment.at("HTTP_PORT") + " (DB: ./machines.json)");
    // Only the prefix is compared, since the cause behind it differs from case to case.
    EXPECT_TRUE(messages[1].starts_with("http server error: ")) << messages[1];
    // A service that never got to listen must not save on its way out.
    EXPECT_FALSE(fs::exists(machineFile));
  }
  ::close(holder);
}

TEST_F(ServiceProcessTest, ServesHttpsWithTheDefaultCertificateFiles) {
  makeCertificate(work.path());  // ./server-cert.pem and ./server-key.pem
  Environment environment = plainHttp();
  // Leaves HTTP_TLS to its default, so this covers both the default of TLS and the default file
  // names.
  environment.erase("HTTP_TLS");
  auto service = startServing(environment);
  const Reply reply = fetch("https://127.0.0.1:" + portText + "/login");
  EXPECT_EQ(reply.status, 200);
  service->signal(SIGTERM);
  EXPECT_EQ(service->wait(), 0) << service->errors();
}

TEST_F(ServiceProcessTest, AnUnusablePasswordSettingStopsTheStartWithStatus1) {
  const std::string tooLong(73, 'p');
  Environment unset = plainHttp();
  unset.erase("LUPRE_PASSWORD");
  Environment empty = plainHttp();
  empty["LUPRE_PASSWORD"] = "";
  Environment longer = plainHttp();
  longer["LUPRE_PASSWORD"] = tooLong;
  const Environment cases[] = {unset, empty, longer};
  for (const Environment& environment : cases) {
    auto service = start(environment);
    EXPECT_EQ(service->wait(), 1) << service->errors();
    const std::vector<std::string> messages = logMessages(service->errors());
    // A single message means that the setting is refused before the start line is logged.
    ASSERT_EQ(messages.size(), 1U) << service->errors();
    EXPECT_NE(messages[0].find("LUPRE_PASSWORD"), std::string::npos) << messages[0];
    // Matters for the third case: the error may name the variable but must not repeat its value.
    EXPECT_EQ(service->errors().find(tooLong), std::string::npos);
  }
}

// Once hashed, the plain password is gone from the process's environment, which
// /proc/PID/environ would otherwise show for as long as it runs; logging in still works.
TEST_F(ServiceProcessTest, ThePlainPasswordLeavesTheEnvironmentOnceHashed) {
  auto service = startServing(plainHttp());
  // Linux shows here the memory that held the environment at the start of the process. Unsetting a
  // variable only drops the pointer to it, so the text itself has to be overwritten for this check
  // to pass.
  const std::string environment = readFile("/proc/" + std::to_string(service->pid()) + "/environ");
  EXPECT_EQ(environment.find(password), std::string::npos);
  EXPECT_FALSE(logIn().empty());
  service->signal(SIGTERM);
  EXPECT_EQ(service->wait(), 0) << service->errors();
}

TEST_F(ServiceProcessTest, AnUnreadableMachineFileStopsTheStartWithStatus1) {
  // In turn: a member of the wrong type, a byte order mark before valid JSON, and a file of blanks
  // only. An empty machine file is thus an error, unlike a missing one.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"PC\":1}", "decode ./machines.json: member \"PC\" holds a number, not a string or null"},
      {"\xEF\xBB\xBF{}",
       "decode ./machines.json: invalid byte 0xef at offset 0, expected a JSON value"},
      {" \n", "decode ./machines.json: unexpected end of input, expected a JSON value"},
  };
  for (const auto& [content, message] : cases) {
    writeFile(machineFile, content);
    auto service = start(plainHttp());
    EXPECT_EQ(service->wait(), 1) << service->errors();
    EXPECT_EQ(logMessages(service->errors()), std::vector<std::string>{message});
    // The failed start leaves the file byte for byte as it was, so its content can still be
    // repaired by hand.
    EXPECT_EQ(readFile(machineFile), content);
  }

  // The file of the last case must go first, as a directory cannot be created over it.
  fs::remove(machineFile);
  fs::create_directory(machineFile);
  auto service = start(plainHttp());
  EXPECT_EQ(service->wait(), 1) << service->errors();
  EXPECT_EQ(
      logMessages(service->errors()),
      std::vector<std::string>{"decode ./machines.json: read ./machines.json: is a directory"});
}

TEST_F(ServiceProcessTest, MachinesSurviveARestartThroughTheMachineFile) {
  // One file for three reading rules: null becomes an empty string, the later of two equal names
  // wins ("b" ends as "3"), and bytes after the object are ignored.
  writeFile(machineFile, "{\"b\":\"2\",\"a\":null,\"b\":\"3\"} trailing bytes");
  auto first = startServing(plainHttp());
  const std::string cookie = logIn();
  const Reply added = fetch(url("/add?name=New+PC&mac=00-11-22-AA-BB-CC"), withCookie(cookie));
  EXPECT_EQ(added.status, 303) << added.body;
  EXPECT_EQ(readFile(machineFile), "{\"b\":\"2\",\"a\":null,\"b\":\"3\"} trailing bytes")
      << "changes reach the disk only at the stop";
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(), 0) << first->errors();
  // Names come out in byte order, so "New PC" precedes "a" because capitals sort before small
  // letters. The address keeps its dashes as entered.
  const std::string saved = "{\"New PC\":\"00-11-22-AA-BB-CC\",\"a\":\"\",\"b\":\"3\"}\n";
  EXPECT_EQ(readFile(machineFile), saved);

  auto second = startServing(plainHttp());
  const Reply listed = fetch(url("/list"), withCookie(logIn()));
  EXPECT_EQ(listed.status, 200);
  // /list answers with the same text as the file, final newline included.
  EXPECT_EQ(listed.body, saved);
  second->signal(SIGINT);
  ASSERT_EQ(second->wait(), 0) << second->errors();
  // Loading and saving without a change gives the same bytes again.
  EXPECT_EQ(readFile(machineFile), saved);
}

}  // namespace
