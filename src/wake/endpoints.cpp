#include "wake/endpoints.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/console.hpp"
#include "base/log.hpp"
#include "http/answers.hpp"
#include "text/json.hpp"
#include "text/quote.hpp"
#include "wake/send.hpp"

namespace lupre::wake {

namespace {

constexpr std::string_view wakePrefix = "/wake/";

// "{name mac status}" and a line feed. The texts come from the machine file and requests, so
// what is not printable in them is escaped: a line feed in a name would forge a line.
std::string formatOutputLine(const StatusStruct& status) {
  return fmt::format("{{{} {} {}}}\n", text::escapeUnprintable(status.PCName),
                     text::escapeUnprintable(status.MAC), text::escapeUnprintable(status.Status));
}

void writeStatusJson(text::JsonWriter& json, const StatusStruct& status) {
  json.beginObject();
  json.key("PCName");
  json.string(status.PCName);
  json.key("MAC");
  json.string(status.MAC);
  json.key("Status");
  json.string(status.Status);
  json.endObject();
}

StatusStruct wakeMachine(const std::string& name, const std::string& macText,
                         std::span<const base::DatagramTarget> targets) {
  const base::Status sent = sendMagicPacket(macText, targets);
  return {name, macText, sent.ok() ? "OK" : sent.error().text()};
}

std::string_view machineNameOf(const http::Request& request) {
  std::string_view name = request.path;
  if (name.starts_with(wakePrefix)) {
    name.remove_prefix(wakePrefix.size());
  }
  return name;
}

void wakeFound(http::Response& response, const http::Request& request,
               const std::optional<std::string>& macText,
               std::span<const base::DatagramTarget> targets) {
  const std::string_view name = machineNameOf(request);
  if (!macText) {
    http::error(response, "unknown machine", 404);
    return;
  }
  if (const base::Status sent = sendMagicPacket(*macText, targets); !sent.ok()) {
    // The name comes from the request, the error's text holds the MAC text: neither may
    // forge a log line.
    base::logLine(fmt::format("failed to wake {}: {}", text::escapeUnprintable(name),
                              text::escapeUnprintable(sent.error().text())));
    // That reason is the address's own, and what the user must know to mend it.
    http::error(response,
                hasOtherThanSixOctets(*macText)
                    ? "failed to wake device: " + std::string(onlySixOctets)
                    : std::string("failed to wake device"),
                500);
    return;
  }
  const std::string* accept = request.headers.find("Accept");
  if (accept != nullptr && *accept == "text/html") {
    http::redirect(response, request, "/manage", 303);
    return;
  }
  response.headers.set("Content-Type", "application/json");
  std::string body;
  text::JsonWriter json(body);
  json.beginObject();
  json.key("host");
  json.string(name);
  json.key("status");
  json.string("ok");
  json.endObject();
  json.finish();
  response.body.write(std::move(body));
}

}  // namespace

http::Outcome answerWake(http::Response& response, const http::Request& request,
                         const registry::MachineRegistry& registry,
                         std::span<const base::DatagramTarget> targets) {
  if (const auto found = registry.tryLookup(machineNameOf(request))) {
    wakeFound(response, request, *found, targets);
    return http::answered;
  }
  // A writer holds the registry or waits for it (behind a wake-all, say): the lookup waits on
  // a worker.
  return http::Outcome::moveTo(
      response, http::Pace::waits,
      [&registry, targets = std::vector<base::DatagramTarget>(targets.begin(), targets.end())](
          http::Response& moved, const http::Request& asked) {
        wakeFound(moved, asked, registry.lookup(machineNameOf(asked)), targets);
      });
}

void answerWakeAll(http::Response& response, const http::Request&,
                   const registry::MachineRegistry& registry,
                   std::span<const base::DatagramTarget> targets) {
  // The machines as one consistent state, taken under the read lock; the sends come after it
  // is released, so an add or remove never waits for them.
  const std::vector<std::pair<std::string, std::string>> machines = registry.namesAndMacTexts();
  std::vector<std::string> lines;
  lines.reserve(machines.size());
  std::string body;
  text::JsonWriter json(body);
  if (machines.empty()) {
    json.null();
  } else {
    json.beginArray();
    for (const auto& [name, macText] : machines) {
      const StatusStruct status = wakeMachine(name, macText, targets);
      lines.push_back(formatOutputLine(status));
      writeStatusJson(json, status);
    }
    json.endArray();
  }
  json.finish();
  response.body.write(std::move(body));
  // Standard output may be a pipe that nobody drains: the answer is handed over first.
  for (const std::string& line : lines) {
    base::writeConsoleLine(base::standardOutput(), line);
  }
}

}  // namespace lupre::wake
