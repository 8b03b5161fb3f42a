// Winsock's error numbers read in the words of POSIX systems, so that a log says the same
// everywhere: the C runtime knows none of them ("unknown error"), and Windows' own texts are
// long sentences.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <string>
#include <system_error>

#include "base/os_error.hpp"

namespace {

std::string describe(int number) {
  return lupre::base::describeSystemError(std::error_code(number, std::system_category()));
}

TEST(SocketErrorText, ReadsAsOnPosixSystems) {
  const std::pair<int, std::string> cases[] = {
      {WSAEADDRINUSE, "address already in use"},
      {WSAEADDRNOTAVAIL, "cannot assign requested address"},
      {WSAEACCES, "permission denied"},
      {WSAECONNRESET, "connection reset by peer"},
      {WSAENETUNREACH, "network is unreachable"},
      {WSAEHOSTUNREACH, "no route to host"},
      {WSAETIMEDOUT, "connection timed out"},
      {WSAEAFNOSUPPORT, "address family not supported by protocol"},
      {WSAEINVAL, "invalid argument"},
      {WSAEMFILE, "too many open files"},
      {WSAENOBUFS, "no buffer space available"},
      {WSAENOTCONN, "transport endpoint is not connected"},
      {WSAECONNREFUSED, "connection refused"},
      {WSAECONNABORTED, "software caused connection abort"},
      {WSAENETDOWN, "network is down"},
      {WSAEMSGSIZE, "message too long"},
      {WSAENOTSOCK, "socket operation on non-socket"},
      {WSAEWOULDBLOCK, "resource temporarily unavailable"},
      {WSAEINTR, "interrupted system call"},
      {WSAESHUTDOWN, "cannot send after transport endpoint shutdown"},
  };
  for (const auto& [number, words] : cases) {
    EXPECT_EQ(describe(number), words) << number;
  }
}

}  // namespace
