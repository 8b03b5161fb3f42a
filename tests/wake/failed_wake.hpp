#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/client.hpp"

// A wake whose send failed, as the service answers it: 500 "failed to wake device", and the
// cause only in the log, on the line that names the machine.
inline void expectFailedWake(const testing_support::Reply& reply, const std::string& log,
                             const std::string& name, const std::string& cause) {
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "failed to wake device\n");
  EXPECT_NE(log.find(" failed to wake " + name + ": " + cause + "\n"), std::string::npos) << log;
}
