#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace lupre::registry {

// The places in the answers where a machine's texts stand, each with its own escaping.
enum class MachineForm {
  jsonName,    // the name inside a JSON string, without the quotes
  jsonMac,     // the MAC text inside a JSON string, without the quotes
  htmlName,    // the name in HTML text or a double-quoted attribute
  htmlMac,     // the MAC text in HTML text
  wakePath,    // the name as the path segment below "/wake/" in an HTML attribute
  promptName,  // the name in a single-quoted script string inside an HTML attribute
};
inline constexpr std::size_t machineFormCount = 6;

constexpr bool isMacForm(MachineForm form) {
  return form == MachineForm::jsonMac || form == MachineForm::htmlMac;
}

// One machine: its name and MAC text exactly as stored, and each form of them that an answer
// needs, made once here rather than at every answer. Forms equal to the stored text (the usual
// case: plain names and MAC texts) take no room of their own.
class Machine {
 public:
  Machine(std::string name, std::string macText);
  Machine(const Machine& other);
  Machine& operator=(const Machine& other);
  Machine(Machine&&) noexcept = default;
  Machine& operator=(Machine&&) noexcept = default;

  const std::string& name() const { return name_; }
  const std::string& macText() const { return macText_; }
  // Inline: the answers call it for every machine and place.
  std::string_view form(MachineForm form) const {
    if (escaped_) {
      return (*escaped_)[static_cast<std::size_t>(form)];
    }
    return isMacForm(form) ? macText_ : name_;
  }

  // `const auto& [name, macText] : table` binds the stored texts.
  template <std::size_t I>
  const std::string& get() const {
    static_assert(I < 2);
    if constexpr (I == 0) {
      return name_;
    } else {
      return macText_;
    }
  }

  friend bool operator==(const Machine& a, const Machine& b) {
    return a.name_ == b.name_ && a.macText_ == b.macText_;
  }

 private:
  std::string name_;
  std::string macText_;
  // Only when a form differs from its stored text; then every form is kept here.
  std::unique_ptr<std::array<std::string, machineFormCount>> escaped_;
};

}  // namespace lupre::registry

template <>
struct std::tuple_size<lupre::registry::Machine> : std::integral_constant<std::size_t, 2> {};
template <std::size_t I>
struct std::tuple_element<I, lupre::registry::Machine> {
  using type = const std::string;
};

namespace lupre::registry {

// Machine name to MAC text, ordered by the bytes of the names, which is the order every listing
// uses. The machines lie side by side in one array, so a walk touches memory in order, and the
// table keeps the summed length of each form, so an answer knows its size before it is written.
class MachineTable {
 public:
  using const_iterator = std::vector<Machine>::const_iterator;
  using iterator = const_iterator;
  using value_type = Machine;

  MachineTable() = default;
  MachineTable(std::initializer_list<std::pair<std::string, std::string>> machines);

  // Inserts, or replaces the MAC text of an existing name. Names that arrive in ascending order
  // go in at the end in constant time.
  void insert_or_assign(std::string name, std::string macText);
  // As above; gives the machine it replaced, if any.
  std::optional<Machine> insert_or_assign(Machine machine);
  // Deletes a name; false when it is not there.
  bool erase(std::string_view name);
  // Deletes a name and gives its machine; nullopt when it is not there.
  std::optional<Machine> take(std::string_view name);
  // The machine of that name, or nullptr.
  const Machine* find(std::string_view name) const;
  void swap(MachineTable& other) noexcept;
  // Room for `count` machines in one step (a whole file that is being read).
  void reserve(std::size_t count) { machines_.reserve(count); }

  const_iterator begin() const { return machines_.begin(); }
  const_iterator end() const { return machines_.end(); }
  std::size_t size() const { return machines_.size(); }
  bool empty() const { return machines_.empty(); }
  // The summed length of `form` over all machines.
  std::size_t formSize(MachineForm form) const {
    return formSizes_[static_cast<std::size_t>(form)];
  }

  friend bool operator==(const MachineTable& a, const MachineTable& b) {
    return a.machines_ == b.machines_;
  }

 private:
  // The index where `name` stands or would stand, and whether it stands there.
  std::size_t position(std::string_view name) const;
  bool holds(std::size_t at, std::string_view name) const;
  // Adds (+1) or takes away (-1) the machine's forms from the summed sizes.
  void count(const Machine& machine, int sign);

  std::vector<Machine> machines_;
  std::array<std::size_t, machineFormCount> formSizes_{};
};

}  // namespace lupre::registry
