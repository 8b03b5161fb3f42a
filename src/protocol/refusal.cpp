/*
 * Joins status, reason phrase and optional detail into one line; without a detail the colon goes
 * too.
 */
#include "protocol/refusal.hpp"

#include "http/answers.hpp"

namespace lupre::protocol {

std::string refusalText(int status, std::string_view detail) {
  std::string text = std::to_string(status);
  text += ' ';
  text += http::statusText(status);
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

}  // namespace lupre::protocol
