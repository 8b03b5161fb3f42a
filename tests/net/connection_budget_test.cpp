// Which connection the budget closes for room, and when it refuses one.
#include "net/connection_budget.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace lupre;

namespace {

using net::ConnectionBudget;
using net::ConnectionState;
using net::ConnectionTicket;

// A connection's stand-in: it knows whether the budget closed it.
struct Held {
  ConnectionTicket ticket;
  bool closed = false;
};

class Budget : public ::testing::Test {
 protected:
  // Admits a connection of `client` in `state`; nullptr when refused.
  Held* admit(const std::string& client, ConnectionState state = ConnectionState::idle) {
    ConnectionBudget::Admission admission = budget.admit(client, loop.get_executor());
    if (!admission.ticket) {
      return nullptr;
    }
    auto held = std::make_unique<Held>();
    held->ticket = std::move(admission.ticket);
    held->ticket.enter(state);
    held->ticket.closeBy([raw = held.get()] {
      raw->closed = true;
      raw->ticket = ConnectionTicket();  // its place is given back as the connection ends
    });
    all.push_back(std::move(held));
    // Apart in time, so that each is older than the next: the steady clock the budget stamps
    // with has moved on (one tick, nanoseconds here).
    for (const auto entered = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() == entered;) {
      std::this_thread::yield();
    }
    return all.back().get();
  }

  // Runs the closes that the budget posted to the connections' loop.
  void runLoop() {
    loop.restart();
    loop.run();
  }

  boost::asio::io_context loop;
  ConnectionBudget budget{3, 2};
  std::vector<std::unique_ptr<Held>> all;
};

TEST_F(Budget, AtTheTotalTheLongestWaitingGoesIdleFirstThenUnfinishedNeverAnswering) {
  Held* unfinished = admit("a", ConnectionState::unfinished);
  Held* idle = admit("b", ConnectionState::idle);
  Held* answering = admit("c", ConnectionState::answering);

  Held* first = admit("d");
  ASSERT_NE(first, nullptr);
  runLoop();
  EXPECT_TRUE(idle->closed) << "an idle one goes before an older unfinished one";
  EXPECT_FALSE(unfinished->closed);

  first->ticket.enter(ConnectionState::answering);
  ASSERT_NE(admit("e", ConnectionState::answering), nullptr);
  runLoop();
  EXPECT_TRUE(unfinished->closed) << "with no idle one left, an unfinished one goes";

  EXPECT_EQ(admit("f"), nullptr) << "every one answering: the new one is refused";
  EXPECT_FALSE(answering->closed);
  EXPECT_EQ(budget.roomComing(), 0U);
}

TEST_F(Budget, OneThatBeganAnsweringBeforeItsCloseRanIsKept) {
  Held* idle = admit("a");
  admit("b", ConnectionState::answering);
  admit("c", ConnectionState::answering);
  ASSERT_EQ(budget.makeRoom(5), 1U);
  EXPECT_EQ(budget.roomComing(), 1U);
  idle->ticket.enter(ConnectionState::answering);
  runLoop();
  EXPECT_FALSE(idle->closed);
  EXPECT_EQ(budget.roomComing(), 0U) << "the room it promised is no longer coming";
}

TEST_F(Budget, AClientBeyondItsShareIsRefusedUntilOneOfItsOwnEnds) {
  Held* mine = admit("a");
  ASSERT_NE(admit("a"), nullptr);
  const ConnectionBudget::Admission third = budget.admit("a", loop.get_executor());
  EXPECT_FALSE(third.ticket);
  EXPECT_TRUE(third.overShare);
  EXPECT_EQ(third.closed, 0U) << "nothing of others is closed for a client over its share";
  EXPECT_NE(admit("b"), nullptr) << "another client is admitted";

  mine->ticket = ConnectionTicket();
  EXPECT_NE(admit("a"), nullptr);
}

}  // namespace
