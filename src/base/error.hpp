#pragma once

#include <memory>
#include <string>
#include <utility>

namespace lupre::base {

// A failure inside the service: a text, and possibly the error it wraps as its cause.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // The error of a "prefix%w" format: its text is `prefix` followed by the cause's
  // text, and the cause stays reachable.
  static Error wrap(std::string prefix, Error cause) {
    Error wrapped(std::move(prefix) + cause.text_);
    wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
    return wrapped;
  }

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace lupre::base
