/*
 * Turns error codes into short lower-case texts for the logs. describeSystemError picks the source
 * by category: generic codes go to describeErrno, and other codes are looked up in the socket
 * table first, then in the system's message texts. When a source has no text, the number itself is
 * given, so the result is never empty for want of a description.
 */
#include <windows.h>
#include <winsock2.h>

#include <array>
#include <cstring>

#include "base/os_error.hpp"

namespace lupre::base {

std::string describeErrno(int number) {
  std::array<char, 256> description{};
  // A failed call and an empty text both fall back to the number, as in "errno 9999".
  if (strerror_s(description.data(), description.size(), number) != 0 || description[0] == '\0') {
    return "errno " + std::to_string(number);
  }
  return lowerFirstLetter(description.data());
}

namespace {

// The socket errors that the listener (socket, bind, listen, accept, reads and writes) and a
// wake (socket, setsockopt, sendto, connect, send) can meet, in the words POSIX systems use
// (glibc's), so that the logs read alike everywhere; Windows' own texts are long sentences,
// and the C runtime knows none of these numbers. The few without a POSIX counterpart say
// what Winsock means.
const char* describeSocketError(int number) {
  // The results are string literals, so the pointer stays valid and nobody frees it.
  switch (number) {
    case WSAEINTR:
      return "interrupted system call";
    case WSAEBADF:
      return "bad file descriptor";
    case WSAEACCES:
      return "permission denied";
    case WSAEFAULT:
      return "bad address";
    case WSAEINVAL:
      return "invalid argument";
    case WSAEMFILE:
      return "too many open files";
    case WSAEWOULDBLOCK:
      return "resource temporarily unavailable";
    case WSAEINPROGRESS:
      return "operation now in progress";
    case WSAEALREADY:
      return "operation already in progress";
    case WSAENOTSOCK:
      return "socket operation on non-socket";
    case WSAEDESTADDRREQ:
      return "destination address required";
    case WSAEMSGSIZE:
      return "message too long";
    case WSAEPROTOTYPE:
      return "protocol wrong type for socket";
    case WSAENOPROTOOPT:
      return "protocol not available";
    case WSAEPROTONOSUPPORT:
      return "protocol not supported";
    case WSAESOCKTNOSUPPORT:
      return "socket type not supported";
    case WSAEOPNOTSUPP:
      return "operation not supported";
    case WSAEPFNOSUPPORT:
      return "protocol family not supported";
    case WSAEAFNOSUPPORT:
      return "address family not supported by protocol";
    case WSAEADDRINUSE:
      return "address already in use";
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAENETDOWN:
      return "network is down";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAENETRESET:
      return "network dropped connection on reset";
    case WSAECONNABORTED:
      return "software caused connection abort";
    case WSAECONNRESET:
      return "connection reset by peer";
    case WSAENOBUFS:
      return "no buffer space available";
    case WSAEISCONN:
      return "transport endpoint is already connected";
    case WSAENOTCONN:
      return "transport endpoint is not connected";
    case WSAESHUTDOWN:
      return "cannot send after transport endpoint shutdown";
    case WSAETIMEDOUT:
      return "connection timed out";
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAEHOSTDOWN:
      return "host is down";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAEPROCLIM:
      return "too many processes";
    case WSAEDISCON:
      return "graceful shutdown in progress";
    case WSA_NOT_ENOUGH_MEMORY:
      return "cannot allocate memory";
    case WSANOTINITIALISED:
      return "network subsystem not initialised";
    case WSASYSNOTREADY:
      return "network subsystem not ready";
    case WSAVERNOTSUPPORTED:
      return "winsock version not supported";
    case WSAHOST_NOT_FOUND:
      return "host not found";
    case WSATRY_AGAIN:
      return "temporary failure in name resolution";
    case WSANO_RECOVERY:
      return "non-recoverable failure in name resolution";
    case WSANO_DATA:
      return "no address associated with hostname";
    // Null tells describeSystemError to go on to the system's own text.
    default:
      return nullptr;
  }
}

}  // namespace

std::string describeSystemError(const std::error_code& code) {
  // The category must be tested first because the numbers overlap: 5 is EIO as an errno value but
  // ERROR_ACCESS_DENIED as a Windows number.
  if (code.category() == std::generic_category()) {
    return describeErrno(code.value());
  }
  // WSA_NOT_ENOUGH_MEMORY has the same value as ERROR_NOT_ENOUGH_MEMORY, so that plain Windows
  // error is worded by the table too.
  if (const char* text = describeSocketError(code.value())) {
    return text;
  }
  // Windows and Winsock numbers: the system's own text, without its full stop and line end.
  std::array<char, 512> description{};
  // Some system texts hold placeholders such as %1, and no arguments are passed for them;
  // IGNORE_INSERTS leaves them as they stand. On failure the length is 0, which leaves the text
  // empty for the fallback below.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code.value()), 0, description.data(),
                     static_cast<DWORD>(description.size()), nullptr);
  std::string text(description.data(), length);
  // "Access is denied.\r\n" loses its last three characters. The test for empty comes first, since
  // back() needs at least one character.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  // Reached when the system knows no text for the number, or when trimming left nothing; the
  // result is then like "error 123456".
  if (text.empty()) {
    return "error " + std::to_string(code.value());
  }
  return lowerFirstLetter(std::move(text));
}

}  // namespace lupre::base
