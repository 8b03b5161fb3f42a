#include "http/headers.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace lupre::http {

const std::string* Headers::find(std::string_view name) const {
  for (const Field& field : fields_) {
    if (base::equalsIgnoringCase(field.name, name)) {
      return &field.value;
    }
  }
  return nullptr;
}

std::string_view Headers::get(std::string_view name) const {
  const std::string* value = find(name);
  // An absent field and one with an empty value look alike here; find() tells them apart.
  return value ? std::string_view(*value) : std::string_view();
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const Field& field : fields_) {
    if (base::equalsIgnoringCase(field.name, name)) {
      values.emplace_back(field.value);
    }
  }
  return values;
}

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& field) {
    return base::equalsIgnoringCase(field.name, name);
  });
  if (first == fields_.end()) {
    add(std::move(name), std::move(value));
    return;
  }
  // The new spelling of the name replaces the old one too. From here `name` is moved from, so the
  // comparison below uses the stored copy.
  first->name = std::move(name);
  first->value = std::move(value);
  const std::string_view kept = first->name;
  // The search starts after the first field, which therefore stays in place and keeps `kept` valid
  // while later duplicates go.
  fields_.erase(std::remove_if(
                    first + 1, fields_.end(),
                    [&](const Field& field) { return base::equalsIgnoringCase(field.name, kept); }),
                fields_.end());
}

void Headers::setFirst(std::string name, std::string value) {
  remove(name);
  fields_.insert(fields_.begin(), {std::move(name), std::move(value)});
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_,
                [&](const Field& field) { return base::equalsIgnoringCase(field.name, name); });
}

std::size_t Headers::heldBytes() const {
  // Capacity counts, not size, so room kept after clear() is still included.
  std::size_t held = fields_.capacity() * sizeof(Field);
  for (const Field& field : fields_) {
    held += field.name.capacity() + field.value.capacity();
  }
  return held;
}

}  // namespace lupre::http
