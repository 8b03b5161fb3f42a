#include <windows.h>

#include <array>
#include <cstring>

#include "base/os_error.hpp"

std::string describeErrno(int number) {
  std::array<char, 256> description{};
  if (strerror_s(description.data(), description.size(), number) != 0 || description[0] == '\0') {
    return "errno " + std::to_string(number);
  }
  return lowerFirstLetter(description.data());
}

std::string describeSystemError(const std::error_code& code) {
  if (code.category() == std::generic_category()) {
    return describeErrno(code.value());
  }
  // Windows and Winsock numbers: the system's own text, without its full stop and line end.
  std::array<char, 512> description{};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code.value()), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     description.data(), static_cast<DWORD>(description.size()), nullptr);
  std::string text(description.data(), length);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    return "error " + std::to_string(code.value());
  }
  return lowerFirstLetter(std::move(text));
}
