#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace lupre::base {

// What an operation that can fail gives back: its value, or the error that stopped it.
// `E` is Error unless a caller needs more than a text (a flag, a system error code).
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Asking for the side that is not there throws std::bad_variant_access.
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T value() && { return std::get<0>(std::move(state_)); }

  const E& error() const& { return std::get<1>(state_); }
  E error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Nothing, or the error that stopped the operation. `return {};` is the success.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Asking for the error of a success throws std::bad_optional_access.
  const E& error() const& { return error_.value(); }
  E error() && { return std::move(error_).value(); }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace lupre::base
