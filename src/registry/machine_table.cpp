#include "registry/machine_table.hpp"

#include <algorithm>
#include <utility>

#include "text/html_escape.hpp"
#include "text/json.hpp"
#include "text/script_escape.hpp"
#include "text/url_normalise.hpp"

namespace lupre::registry {

namespace {

std::string jsonInner(std::string_view value) {
  std::string quoted;
  text::appendJsonString(quoted, value);
  return quoted.substr(1, quoted.size() - 2);
}

std::string htmlEscaped(std::string_view value) {
  std::string out;
  text::appendHtmlEscaped(out, value);
  return out;
}

// A name is one path below "/wake/", and the wake endpoint looks up the decoded path. The
// normalisation keeps "%XX", "?" and "#" as they are, which would make the browser decode a
// "%41" of the name, or cut the name at "?" or "#"; escaping these three first keeps every
// byte of the name in the path.
std::string wakePath(std::string_view name) {
  std::string pathOnly;
  for (const char c : name) {
    switch (c) {
      case '%':
        pathOnly += "%25";
        break;
      case '?':
        pathOnly += "%3f";
        break;
      case '#':
        pathOnly += "%23";
        break;
      default:
        pathOnly += c;
    }
  }
  std::string normalised;
  text::appendNormalisedUrl(normalised, pathOnly);
  return htmlEscaped(normalised);
}

// The delete prompt is a single-quoted script string inside a double-quoted attribute.
std::string promptName(std::string_view name) {
  std::string script;
  text::appendScriptStringEscaped(script, name);
  return htmlEscaped(script);
}

// Bytes that every form leaves as they are: letters, digits, "-", "_" and "."; and ":" in a
// MAC text, which stands in HTML and JSON only.
bool staysInEveryForm(std::string_view value, bool macText) {
  return std::all_of(value.begin(), value.end(), [macText](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || (macText && c == ':');
  });
}

}  // namespace

Machine::Machine(std::string name, std::string macText)
    : name_(std::move(name)), macText_(std::move(macText)) {
  // The usual name and MAC text: no form to make at all (a start with 100,000 machines would
  // otherwise make 600,000 texts only to find them equal).
  if (staysInEveryForm(name_, false) && staysInEveryForm(macText_, true)) {
    return;
  }
  std::array<std::string, machineFormCount> forms{jsonInner(name_),   jsonInner(macText_),
                                                  htmlEscaped(name_), htmlEscaped(macText_),
                                                  wakePath(name_),    promptName(name_)};
  for (std::size_t i = 0; i < machineFormCount; ++i) {
    const auto kind = static_cast<MachineForm>(i);
    if (forms[i] != (isMacForm(kind) ? macText_ : name_)) {
      escaped_ = std::make_unique<std::array<std::string, machineFormCount>>(std::move(forms));
      break;
    }
  }
}

Machine::Machine(const Machine& other)
    : name_(other.name_),
      macText_(other.macText_),
      escaped_(other.escaped_
                   ? std::make_unique<std::array<std::string, machineFormCount>>(*other.escaped_)
                   : nullptr) {}

Machine& Machine::operator=(const Machine& other) {
  if (this != &other) {
    *this = Machine(other);
  }
  return *this;
}

MachineTable::MachineTable(std::initializer_list<std::pair<std::string, std::string>> machines) {
  for (const auto& [name, macText] : machines) {
    insert_or_assign(name, macText);
  }
}

void MachineTable::count(const Machine& machine, int sign) {
  for (std::size_t i = 0; i < machineFormCount; ++i) {
    const std::size_t size = machine.form(static_cast<MachineForm>(i)).size();
    formSizes_[i] = sign > 0 ? formSizes_[i] + size : formSizes_[i] - size;
  }
}

std::size_t MachineTable::position(std::string_view name) const {
  if (machines_.empty() || machines_.back().name() < name) {
    return machines_.size();
  }
  const auto at = std::lower_bound(
      machines_.begin(), machines_.end(), name,
      [](const Machine& machine, std::string_view key) { return machine.name() < key; });
  return static_cast<std::size_t>(at - machines_.begin());
}

bool MachineTable::holds(std::size_t at, std::string_view name) const {
  return at < machines_.size() && machines_[at].name() == name;
}

void MachineTable::insert_or_assign(std::string name, std::string macText) {
  insert_or_assign(Machine(std::move(name), std::move(macText)));
}

std::optional<Machine> MachineTable::insert_or_assign(Machine machine) {
  const std::size_t at = position(machine.name());
  count(machine, +1);
  if (holds(at, machine.name())) {
    count(machines_[at], -1);
    return std::exchange(machines_[at], std::move(machine));
  }
  machines_.insert(machines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(machine));
  return std::nullopt;
}

bool MachineTable::erase(std::string_view name) {
  return take(name).has_value();
}

std::optional<Machine> MachineTable::take(std::string_view name) {
  const std::size_t at = position(name);
  if (!holds(at, name)) {
    return std::nullopt;
  }
  count(machines_[at], -1);
  std::optional<Machine> taken(std::move(machines_[at]));
  machines_.erase(machines_.begin() + static_cast<std::ptrdiff_t>(at));
  return taken;
}

const Machine* MachineTable::find(std::string_view name) const {
  const std::size_t at = position(name);
  return holds(at, name) ? &machines_[at] : nullptr;
}

void MachineTable::swap(MachineTable& other) noexcept {
  machines_.swap(other.machines_);
  formSizes_.swap(other.formSizes_);
}

}  // namespace lupre::registry
