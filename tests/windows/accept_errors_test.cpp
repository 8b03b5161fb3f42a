// On Windows an accept fails with Winsock's numbers, not errno's: a client that resets its
// connection before it is taken must not end the accept loop, and running out of sockets must
// make room as running out of descriptors does elsewhere.
#include "base/accept_errors.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>

namespace {

TEST(AcceptErrors, AreWinsocksOwnOnWindows) {
  struct Case {
    int error;
    bool passes;
    bool outOfDescriptors;
  };
  for (const Case c :
       {Case{WSAEMFILE, true, true}, Case{WSAENOBUFS, true, true}, Case{WSAECONNRESET, true, false},
        Case{WSAECONNABORTED, true, false}, Case{WSAEINTR, true, false},
        Case{WSAEINVAL, false, false}, Case{WSAENOTSOCK, false, false}}) {
    EXPECT_EQ(lupre::base::acceptErrorPasses(c.error), c.passes) << c.error;
    EXPECT_EQ(lupre::base::acceptRanOutOfDescriptors(c.error), c.outOfDescriptors) << c.error;
  }
}

}  // namespace
