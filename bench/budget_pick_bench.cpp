// What one admission costs at the total, where the budget must pick a connection to close or
// refuse the new one: either way the pick walks every place under the budget's mutex. The total
// is held by `clients` clients, as evenly as their share allows, a third of the places
// answering; the new ones come from the same clients (a close that one causes runs at once, as
// the connection's loop would run it). Run by hand:
//   build/bench/budget_pick_bench [total=4096] [clients=20] [admissions=200000]
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/connection_budget.hpp"

using namespace lupre;

namespace {

struct Held {
  net::ConnectionTicket ticket;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4096;
  const std::size_t clients = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20;
  const std::size_t admissions = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200'000;
  net::ConnectionBudget budget(total, 256, 8);
  boost::asio::io_context loop;
  std::vector<std::unique_ptr<Held>> held;
  held.reserve(total + admissions);
  std::size_t refused = 0;
  // The first `total` take the three states in turn, the later ones idle or unfinished, so that
  // a third of the total stays answering throughout.
  const auto admit = [&](std::size_t number) {
    net::ConnectionBudget::Admission admission =
        budget.admit("client " + std::to_string(number % clients), loop.get_executor());
    if (!admission.ticket) {
      ++refused;
      return;
    }
    auto one = std::make_unique<Held>();
    one->ticket = std::move(admission.ticket);
    one->ticket.enter(number < total && number % 3 == 0 ? net::ConnectionState::answering
                      : number % 2 == 0                 ? net::ConnectionState::idle
                                                        : net::ConnectionState::unfinished);
    one->ticket.closeBy([raw = one.get()] { raw->ticket = net::ConnectionTicket(); });
    held.push_back(std::move(one));
  };
  for (std::size_t i = 0; i < total; ++i) {
    admit(i);
  }
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < admissions; ++i) {
    admit(total + i);
    loop.restart();
    loop.poll();
  }
  const auto took = std::chrono::steady_clock::now() - began;
  std::printf(
      "%zu admissions (%zu refused) at a total of %zu held by %zu clients: %.2f us each\n",
      admissions, refused, total, clients,
      std::chrono::duration<double, std::micro>(took).count() / static_cast<double>(admissions));
}
