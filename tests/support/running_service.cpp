#include "support/running_service.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/certificate.hpp"
#include "support/wine_server.hpp"

namespace testing_support {

namespace {

Environment environmentFor(const std::filesystem::path& directory, const ServiceSettings& settings,
                           unsigned short port) {
  Environment environment{{"HTTP_PORT", std::to_string(port)},
                          {"HTTP_TLS", settings.tls ? "true" : "false"},
                          {"LUPRE_PASSWORD", settings.password}};
  if (settings.tls) {
    // Made once per directory: a restart keeps its certificate, as an operator's would.
    CertificateFiles files{directory / "server-cert.pem", directory / "server-key.pem"};
    if (!std::filesystem::exists(files.certificate)) {
      files = makeCertificate(directory);
    }
    environment["HTTP_TLS_CERTIFICATE"] = files.certificate.string();
    environment["HTTP_TLS_PRIVATEKEY"] = files.privateKey.string();
  }
  for (const auto& [name, value] : settings.environment) {
    environment[name] = value;
  }
  for (const std::string& name : settings.unset) {
    environment.erase(name);
  }
  if (WineServer* wine = wineServerOfThisProgram()) {
    // Checked before every start: the service's sockets are the wineserver's.
    wine->checkSameNetwork();
    environment.merge(wine->environment());
  }
  return environment;
}

}  // namespace

std::vector<std::string> serviceCommand() {
  const char* binary = std::getenv("LUPRE_BINARY");
  if (binary == nullptr || *binary == '\0') {
    throw std::runtime_error("LUPRE_BINARY is not set; run the tests through ctest");
  }
  std::vector<std::string> command;
  if (const char* runner = std::getenv("LUPRE_BINARY_RUNNER")) {
    std::istringstream words(runner);
    for (std::string word; words >> word;) {
      command.push_back(word);
    }
  }
  command.push_back(binary);
  return command;
}

RunningService::RunningService(const std::filesystem::path& directory,
                               const ServiceSettings& settings)
    : port_(settings.port != 0 ? settings.port : freePort()),
      tls_(settings.tls),
      password_(settings.password),
      process_(serviceCommand(), environmentFor(directory, settings, port_), directory,
               settings.openFileLimit) {}

std::string RunningService::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

bool RunningService::waitUntilServing(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && process_.running()) {
    if (const int fd = connectLoopback(port_); fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Reply RunningService::logIn() {
  FetchOptions form;
  form.method = "POST";
  form.headers = {"Content-Type: application/x-www-form-urlencoded"};
  form.body = "username=root&password=" + formEncoded(password_);
  form.http2 = tls_;
  Reply reply = fetch(url("/login"), form);
  if (reply.status == 303) {
    const std::string setCookie = reply.header("Set-Cookie");
    cookie_ = setCookie.substr(0, setCookie.find(';'));
  }
  return reply;
}

// Under Wine the process started is the service itself (the loader replaces itself with the
// program), so it is signalled and waited for directly. Wine turns SIGINT into the console's
// Ctrl+C event but has no way to raise a termination event: SIGTERM would kill the program
// outright. A stop asked for by SIGTERM is therefore sent as SIGINT there; the service treats
// both stops alike.
void RunningService::signal(int number) {
  if (number == SIGTERM && wineServerOfThisProgram() != nullptr) {
    number = SIGINT;
  }
  process_.signal(number);
}

std::optional<int> RunningService::waitForExit(std::chrono::milliseconds timeout) {
  return process_.wait(timeout);
}

std::optional<int> RunningService::stop(int number) {
  signal(number);
  return waitForExit();
}

}  // namespace testing_support
