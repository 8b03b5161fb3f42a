/*
 * Drives the service "lupre" by running `sc` and `reg` on its WindowsMachine, which also maps the
 * paths and does the polling. The constructor puts the program in place before it registers it; a
 * test then sets parameters, starts the service and calls waitFor. Failures of start and stop are
 * not thrown, so the state from waitFor is what tells how they went.
 */
#include "support/windows_service.hpp"

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr const char* parametersKey = R"(HKLM\SYSTEM\CurrentControlSet\Services\lupre\Parameters)";
constexpr const char* programPath = R"(C:\Program Files\lupre)";
constexpr const char* dataPath = R"(C:\ProgramData\lupre)";

// An empty variable counts as unset, as in windowsServiceTestsEnabled, but here it throws.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set");
  }
  return value;
}

}  // namespace

bool windowsServiceTestsEnabled() {
  const char* templatePrefix = std::getenv("LUPRE_WINE_TEMPLATE");
  return templatePrefix != nullptr && *templatePrefix != '\0';
}

WindowsService::WindowsService() : machine_(variable("LUPRE_WINE_TEMPLATE")) {
  // Makes the program folder as well, as the parent of static; copy_file needs it to exist.
  std::filesystem::create_directories(programFolder() / "static");
  std::filesystem::copy_file(variable("LUPRE_BINARY"), programFolder() / "lupre.exe");
  // A path with a blank, as Program Files is; Wine's manager takes it unquoted.
  run({"sc", "create", "lupre", "binPath=", std::string(programPath) + R"(\lupre.exe)"});
}

std::string WindowsService::run(const std::vector<std::string>& command, bool mayFail) {
  // A timeout throws from the machine even when mayFail is set.
  const Finished program = machine_.run(command, std::chrono::seconds(60));
  if (!mayFail && program.status != 0) {
    throw std::runtime_error("wine " + command.front() + " failed: " + program.output);
  }
  return program.output;
}

void WindowsService::setParameter(const std::string& name, const std::string& value) {
  // /f overwrites an existing value without asking, so a parameter can be set again.
  run({"reg", "add", parametersKey, "/v", name, "/t", "REG_SZ", "/d", value, "/f"});
}

void WindowsService::start() {
  // It reports success even for a start that fails; waitFor tells.
  run({"sc", "start", "lupre"}, true);
}

void WindowsService::stop() {
  run({"sc", "stop", "lupre"}, true);
}

ServiceStatus WindowsService::waitFor(const std::string& state, std::chrono::seconds timeout) {
  return machine_.waitForServiceState("lupre", state, timeout);
}

std::filesystem::path WindowsService::programFolder() const {
  return machine_.linuxPath(programPath);
}

std::filesystem::path WindowsService::dataFolder() const {
  return machine_.linuxPath(dataPath);
}

std::string WindowsService::parametersDacl() {
  const std::string shown =
      run({variable("LUPRE_KEY_DACL"), R"(SYSTEM\CurrentControlSet\Services\lupre\Parameters)"});
  // Keeps the first line only; with no line break, find_first_of gives npos and the whole text
  // stays.
  return shown.substr(0, shown.find_first_of("\r\n"));
}

}  // namespace testing_support
