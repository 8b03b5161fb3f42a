#include <windows.h>
#include <winsock2.h>

#include <array>
#include <cstring>

#include "base/os_error.hpp"

namespace lupre::base {

std::string describeErrno(int number) {
  std::array<char, 256> description{};
  if (strerror_s(description.data(), description.size(), number) != 0 || description[0] == '\0') {
    return "errno " + std::to_string(number);
  }
  return lowerFirstLetter(description.data());
}

namespace {

// The socket errors that a send or an accept meets, in the words POSIX systems use, so that the
// logs read alike everywhere; Windows' own texts are long sentences.
const char* describeSocketError(int number) {
  switch (number) {
    case WSAEACCES:
      return "permission denied";
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAEAFNOSUPPORT:
      return "address family not supported by protocol";
    case WSAECONNABORTED:
      return "software caused connection abort";
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAECONNRESET:
      return "connection reset by peer";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAEMFILE:
      return "too many open files";
    case WSAEMSGSIZE:
      return "message too long";
    case WSAENETDOWN:
      return "network is down";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAENOBUFS:
      return "no buffer space available";
    default:
      return nullptr;
  }
}

}  // namespace

std::string describeSystemError(const std::error_code& code) {
  if (code.category() == std::generic_category()) {
    return describeErrno(code.value());
  }
  if (const char* text = describeSocketError(code.value())) {
    return text;
  }
  // Windows and Winsock numbers: the system's own text, without its full stop and line end.
  std::array<char, 512> description{};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code.value()), 0, description.data(),
                     static_cast<DWORD>(description.size()), nullptr);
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

}  // namespace lupre::base
