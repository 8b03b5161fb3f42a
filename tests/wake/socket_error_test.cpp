#include "wake/socket_error.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(MakeSocketError, NamesOperationAddressesCallAndReason) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(40000);
  ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.1", &local.sin_addr), 1);
  const std::string addresses = formatEndpoint(local) + "->255.255.255.255:9";

  const Error error = makeSocketError("write", addresses, "write", ENOBUFS);
  EXPECT_EQ(error.text(),
            "write udp 192.0.2.1:40000->255.255.255.255:9: write: no buffer space available");
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->text(), "write: no buffer space available");
  ASSERT_NE(error.cause()->cause(), nullptr);
  EXPECT_EQ(error.cause()->cause()->text(), "no buffer space available");
}

}  // namespace
