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

// The budget of each test: a total of 3, a share and a fair share of 2 unless it says otherwise.
class Budget : public ::testing::Test {
 protected:
  explicit Budget(std::size_t total = 3, std::size_t share = 2, std::size_t fairShare = 2)
      : budget(total, share, fairShare) {}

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
  ConnectionBudget budget;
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

// A total of 6, a share of 4 and a fair share of 2.
class Shedding : public Budget {
 protected:
  Shedding() : Budget(6, 4, 2) {}
};

TEST_F(Shedding, TheClientHoldingTheMostLosesItsMostSilentOneFirst) {
  Held* fair = admit("fair", ConnectionState::idle);  // the oldest and idle: first by age alone
  Held* progressing = admit("many", ConnectionState::unfinished);
  Held* silent = admit("many", ConnectionState::unfinished);
  Held* answering = admit("many", ConnectionState::answering);
  Held* idle = admit("many", ConnectionState::idle);
  admit("other", ConnectionState::idle);
  progressing->ticket.progressed();  // bytes of its handshake came: no longer the most silent

  ASSERT_NE(admit("new"), nullptr);
  runLoop();
  EXPECT_TRUE(idle->closed) << "of the client holding the most, the idle one first";
  ASSERT_NE(admit("new 2"), nullptr);
  runLoop();
  EXPECT_TRUE(silent->closed) << "then the unfinished one that has been silent longest";
  EXPECT_FALSE(progressing->closed);
  EXPECT_FALSE(fair->closed);
  EXPECT_FALSE(answering->closed);
}

TEST_F(Shedding, AClientWithinTheFairShareKeepsItsOwnWhileAnotherHoldsMore) {
  Held* fair = admit("fair", ConnectionState::idle);
  admit("fair", ConnectionState::idle);
  std::vector<Held*> many;
  for (int i = 0; i < 4; ++i) {
    many.push_back(admit("many", ConnectionState::answering));
  }
  const ConnectionBudget::Admission refused = budget.admit("new", loop.get_executor());
  runLoop();
  EXPECT_FALSE(refused.ticket) << "none of the client holding more can go: the new one is refused";
  EXPECT_FALSE(refused.overShare);
  EXPECT_FALSE(fair->closed);

  // With two ended, nobody holds more than the fair share: the most silent goes.
  many[0]->ticket = ConnectionTicket();
  many[1]->ticket = ConnectionTicket();
  ASSERT_NE(admit("new"), nullptr);
  ASSERT_NE(admit("new"), nullptr);
  ASSERT_NE(admit("new 2"), nullptr);
  runLoop();
  EXPECT_TRUE(fair->closed);
}

TEST_F(Shedding, ANewcomerOfTheClientHoldingTheMostIsRefusedBeyondTheFairShare) {
  Held* other = admit("other", ConnectionState::idle);
  Held* mine = admit("many", ConnectionState::unfinished);
  admit("many", ConnectionState::answering);
  admit("many", ConnectionState::idle);
  admit("third", ConnectionState::idle);
  admit("third", ConnectionState::idle);
  const ConnectionBudget::Admission refused = budget.admit("many", loop.get_executor());
  runLoop();
  EXPECT_FALSE(refused.ticket) << "it would hold the most, beyond its fair share: it goes";
  EXPECT_TRUE(refused.holdsMost);
  EXPECT_EQ(refused.closed, 0U);
  EXPECT_FALSE(mine->closed) << "what it holds is kept";
  EXPECT_FALSE(other->closed);
}

TEST_F(Shedding, ANewcomerOfTheClientHoldingTheMostWithinTheFairShareTakesItsOwnRoom) {
  Held* mine = admit("mine", ConnectionState::idle);
  std::vector<Held*> others;
  for (const char* client : {"a", "b", "c", "d", "e"}) {
    others.push_back(admit(client, ConnectionState::idle));
  }
  ASSERT_NE(admit("mine"), nullptr) << "within the fair share, the newest connection is served";
  runLoop();
  EXPECT_TRUE(mine->closed) << "its client's own most silent one made room";
  for (const Held* held : others) {
    EXPECT_FALSE(held->closed);
  }
}

TEST_F(Shedding, PickedConnectionsNoLongerCountForTheirClient) {
  std::vector<Held*> first;
  std::vector<Held*> second;
  for (int i = 0; i < 3; ++i) {
    first.push_back(admit("first"));
    second.push_back(admit("second"));
  }
  ASSERT_EQ(budget.makeRoom(2), 2U);
  runLoop();
  EXPECT_TRUE(first[0]->closed) << "the most silent of two clients that hold as many";
  EXPECT_TRUE(second[0]->closed) << "then the other, which holds more by then";
}

}  // namespace
