/*
 * Builds error texts from errno numbers, such as "open /x: no such file or directory".
 */
#include "frame/os_error.hpp"

#include <cstring>

std::string describeErrno(int number) {
  // strerrordesc_np, unlike strerror, is safe to call from any thread.
  const char* description = strerrordesc_np(number);
  // glibc gives null for a number it does not know, so the text falls back to the number itself.
  if (description == nullptr) {
    return "errno " + std::to_string(number);
  }
  std::string text = description;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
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
