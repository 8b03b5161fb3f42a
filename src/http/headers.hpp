#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lupre::http {

// Header fields in the order they arrived or were added. Names compare without
// regard to letter case, as HTTP requires; values are kept exactly.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // The first value of the field, or nullptr when there is none.
  const std::string* find(std::string_view name) const;
  // The first value of the field, or the empty text.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // Every value of the field, in order.
  std::vector<std::string_view> all(std::string_view name) const;

  // Adds a field; fields of the same name that are already there stay.
  void add(std::string name, std::string value);
  // Leaves exactly one field of that name, with this value, where the first one stood.
  void set(std::string name, std::string value);
  // Leaves exactly one field of that name, with this value, ahead of every other field.
  void setFirst(std::string name, std::string value);
  void remove(std::string_view name);
  void clear() { fields_.clear(); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  // The memory the fields hold: their list and their texts.
  std::size_t heldBytes() const;

 private:
  std::vector<Field> fields_;
};

}  // namespace lupre::http
