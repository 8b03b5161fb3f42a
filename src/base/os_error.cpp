#include "base/os_error.hpp"

#include <cstring>

std::string describeErrno(int number) {
  // strerrordesc_np, unlike strerror, is safe to call from any thread.
  const char* description = strerrordesc_np(number);
  if (description == nullptr) {
    return "errno " + std::to_string(number);
  }
  // The C library starts its texts with a capital ("Network is unreachable"); inside a longer
  // error text they read in lower case. Acronyms ("RPC struct is bad") keep theirs.
  std::string text = description;
  const bool acronym = text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z';
  if (!text.empty() && !acronym && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error pathError(std::string_view operation, std::string_view path, int number) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += describeErrno(number);
  return Error(std::move(text));
}
