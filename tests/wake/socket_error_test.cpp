/*
 * Checks that makeSocketError builds a chain of three errors: the whole text names operation,
 * addresses, call and reason, its cause keeps the call and reason, and the innermost cause the
 * reason alone.
 */
#include "wake/socket_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(MakeSocketError, NamesOperationAddressesCallAndReason) {
  const lupre::base::Error error =
      lupre::wake::makeSocketError("write", "192.0.2.1:40000->255.255.255.255:9", "write",
                                   std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(error.text(), "write udp 192.0.2.1:40000->255.255.255.255:9: write: permission denied");
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->text(), "write: permission denied");
  ASSERT_NE(error.cause()->cause(), nullptr);
  EXPECT_EQ(error.cause()->cause()->text(), "permission denied");
}

}  // namespace
