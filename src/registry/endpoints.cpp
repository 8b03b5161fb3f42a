#include "registry/endpoints.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "http/answers.hpp"
#include "http/form.hpp"
#include "registry/mac_address.hpp"
#include "registry/machine_checks.hpp"
#include "registry/machine_file.hpp"
#include "registry/machine_file_writer.hpp"
#include "registry/machine_registry.hpp"
#include "registry/table_answer.hpp"
#include "text/white_space.hpp"

namespace lupre::registry {

namespace {

void writeList(http::Response& response, const MachineTable& machines) {
  response.headers.set("Content-Type", "application/json");
  std::string json;
  appendMachineFileJson(json, machines);
  response.body.write(std::move(json));
}

// The form of an add or remove; nullopt when it is unreadable and the answer says so.
std::optional<http::Form> readChangeForm(http::Response& response, const http::Request& request) {
  http::Form form = http::readForm(request);
  if (form.error) {
    http::error(response, "invalid form", 400);
    return std::nullopt;
  }
  return form;
}

// The answer to a change: back to the page once the machine file holds it; otherwise the
// change is undone, and the error says so and why.
void answerChange(http::Response& response, const http::Request& request,
                  const base::Status& saved) {
  if (!saved.ok()) {
    http::error(response, "not saved, so not changed: " + saved.error().text(), 500);
    return;
  }
  http::redirect(response, request, "/manage", 303);
}

}  // namespace

http::Outcome listHandler(http::Response& response, const http::Request& /*unused*/,
                          const MachineRegistry& registry) {
  return answerFromTable(response, registry, writeList);
}

void addHandler(http::Response& response, const http::Request& request, MachineFileWriter& writer) {
  const std::optional<http::Form> form = readChangeForm(response, request);
  if (!form) {
    return;
  }
  const std::string_view name = text::trimWhiteSpace(form->value("name"));
  const std::string_view mac = text::trimWhiteSpace(form->value("mac"));
  if (name.empty() || mac.empty()) {
    http::error(response, "name and mac required", 400);
    return;
  }
  if (!isKeepableName(name)) {
    http::error(response, "invalid name", 400);
    return;
  }
  // The MAC text syntax is ASCII, so this also refuses MAC text that is not UTF-8.
  if (!parseMACAddress(mac).ok()) {
    http::error(response, "invalid mac", 400);
    return;
  }
  // Answered only once the machine file holds the change, so that no kill or power cut
  // loses an add that the client was told about.
  answerChange(response, request, writer.set(std::string(name), std::string(mac)));
}

void removeHandler(http::Response& response, const http::Request& request,
                   MachineFileWriter& writer) {
  const std::optional<http::Form> form = readChangeForm(response, request);
  if (!form) {
    return;
  }
  const std::string_view name = text::trimWhiteSpace(form->value("name"));
  if (name.empty()) {
    http::error(response, "name required", 400);
    return;
  }
  answerChange(response, request, writer.remove(name));
}

}  // namespace lupre::registry
