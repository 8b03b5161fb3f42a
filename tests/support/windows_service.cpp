#include "support/windows_service.hpp"

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

namespace {

constexpr const char* parametersKey = R"(HKLM\SYSTEM\CurrentControlSet\Services\lupre\Parameters)";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set");
  }
  return value;
}

unsigned long numberAfter(const std::string& text, const std::string& field) {
  std::smatch match;
  if (std::regex_search(text, match, std::regex(field + R"(\s*:\s*(\d+))"))) {
    return std::stoul(match[1]);
  }
  throw std::runtime_error("sc query shows no " + field + ": " + text);
}

}  // namespace

bool windowsServiceTestsEnabled() {
  const char* templatePrefix = std::getenv("LUPRE_WINE_TEMPLATE");
  return templatePrefix != nullptr && *templatePrefix != '\0';
}

WindowsService::WindowsService() : server_(variable("LUPRE_WINE_TEMPLATE")) {
  std::filesystem::create_directories(programFolder() / "static");
  std::filesystem::copy_file(variable("LUPRE_BINARY"), programFolder() / "lupre.exe");
  // A path with a blank, as Program Files is; Wine's manager takes it unquoted.
  wine({"sc", "create", "lupre", "binPath=", R"(C:\Program Files\lupre\lupre.exe)"});
}

std::string WindowsService::wine(const std::vector<std::string>& arguments, bool mayFail) {
  std::vector<std::string> command{"wine"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Process program(command, server_.environment(), server_.prefix());
  const std::optional<int> status = program.wait(std::chrono::seconds(60));
  if (!mayFail && status != 0) {
    throw std::runtime_error("wine " + arguments.front() + " failed: " + program.output() +
                             program.errors());
  }
  return program.output();
}

void WindowsService::setParameter(const std::string& name, const std::string& value) {
  wine({"reg", "add", parametersKey, "/v", name, "/t", "REG_SZ", "/d", value, "/f"});
}

void WindowsService::removeParameter(const std::string& name) {
  wine({"reg", "delete", parametersKey, "/v", name, "/f"});
}

void WindowsService::start() {
  server_.checkSameNetwork();
  // It reports success even for a start that fails; waitFor tells.
  wine({"sc", "start", "lupre"}, true);
}

void WindowsService::stop() {
  wine({"sc", "stop", "lupre"}, true);
}

ServiceState WindowsService::query() {
  const std::string shown = wine({"sc", "query", "lupre"});
  std::smatch match;
  if (!std::regex_search(shown, match, std::regex(R"(STATE\s*:\s*\d+\s+(\w+))"))) {
    throw std::runtime_error("sc query shows no state: " + shown);
  }
  return {match[1], numberAfter(shown, "WIN32_EXIT_CODE"), numberAfter(shown, "SERVICE_EXIT_CODE")};
}

ServiceState WindowsService::waitFor(const std::string& state, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    ServiceState shown = query();
    if (shown.state == state || std::chrono::steady_clock::now() > deadline) {
      return shown;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::filesystem::path WindowsService::programFolder() const {
  return server_.prefix() / "drive_c" / "Program Files" / "lupre";
}

std::filesystem::path WindowsService::dataFolder() const {
  return server_.prefix() / "drive_c" / "ProgramData" / "lupre";
}

std::string WindowsService::parametersDacl() {
  std::string shown =
      wine({variable("LUPRE_KEY_DACL"), R"(SYSTEM\CurrentControlSet\Services\lupre\Parameters)"});
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) {
    shown.pop_back();
  }
  return shown;
}

}  // namespace testing_support
