// The budget shared by an accepting thread and the connections' loops: admissions at the
// total, closes run on the loops, connections that end on their own meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/connection_budget.hpp"
#include "server/thread_pools.hpp"

using namespace lupre;

namespace {

using net::ConnectionBudget;
using net::ConnectionState;
using net::ConnectionTicket;

constexpr std::size_t total = 32;
constexpr int admissions = 5000;

// Lives on its loop only: the budget reaches it through the closer it posts there.
struct Held : std::enable_shared_from_this<Held> {
  ConnectionTicket ticket;
  bool answering = false;
};

TEST(BudgetAcrossLoops, ClosesForRoomRunOnTheLoopsAndNeverCutAnAnswer) {
  // Before the loops, which may hold tickets in handlers still queued when they end.
  ConnectionBudget budget(total, admissions, 4);
  constexpr unsigned loopCount = 4;
  server::IoThreads loops(loopCount);
  // What each loop holds, touched on that loop only (and here once the loops have ended).
  std::vector<std::vector<std::shared_ptr<Held>>> holders(loopCount);
  std::atomic<int> cut{0};
  int refused = 0;
  loops.start();
  for (int i = 0; i < admissions; ++i) {
    const std::size_t number = loops.next();
    ConnectionBudget::Admission admission =
        budget.admit("client " + std::to_string(i % 50), loops.loop(number).get_executor());
    if (!admission.ticket) {
      ++refused;
      continue;
    }
    boost::asio::post(loops.loop(number),
                      [&, i, number, ticket = std::move(admission.ticket)]() mutable {
                        auto held = std::make_shared<Held>();
                        held->ticket = std::move(ticket);
                        held->answering = i % 3 == 0;
                        held->ticket.enter(held->answering ? ConnectionState::answering
                                           : i % 3 == 1    ? ConnectionState::idle
                                                           : ConnectionState::unfinished);
                        held->ticket.closeBy([&cut, weak = std::weak_ptr<Held>(held)] {
                          if (const auto closed = weak.lock()) {
                            cut += closed->answering ? 1 : 0;
                            closed->ticket = ConnectionTicket();
                          }
                        });
                        if (i % 5 == 0 && !held->answering) {
                          held->ticket = ConnectionTicket();  // it ends by itself
                        }
                        holders[number].push_back(std::move(held));
                      });
  }
  loops.stop();
  EXPECT_EQ(cut, 0) << "a connection answering is never closed for room";
  EXPECT_LE(refused, admissions - static_cast<int>(total));
}

}  // namespace
