// Composing the two registry answers alone, without any network: the "/list" JSON and the
// management page of 1,000 machines, each composed again and again into a fresh string, as a
// request does. Run by hand:
//   cmake --build build-bench --target compose_bench && build-bench/bench/compose_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_client.hpp"
#include "machines.hpp"
#include "registry/machine_file.hpp"
#include "registry/manage_page.hpp"

using namespace lupre;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int machineCount = 1'000;
constexpr int answersPerRound = 2'000;

// Microseconds per answer, the median over the rounds.
double timeAnswers(int rounds, const std::function<std::size_t()>& compose) {
  std::vector<double> perAnswer;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int answer = 0; answer < answersPerRound; ++answer) {
      bytes += compose();
    }
    const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
    perAnswer.push_back(spent.count() / answersPerRound);
  }
  if (bytes == 0) {
    std::abort();  // keeps the composing from being optimised away
  }
  return bench::percentile(perAnswer, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const registry::MachineTable machines = bench::numberedMachines(machineCount);
  const double list = timeAnswers(rounds, [&] {
    std::string out;
    registry::appendMachineFileJson(out, machines);
    return out.size();
  });
  const double page = timeAnswers(rounds, [&] {
    std::string out;
    registry::renderManagePage(out, registry::ManagePageData{machines});
    return out.size();
  });
  std::printf("%d machines, medians of %d rounds of %d answers\n", machineCount, rounds,
              answersPerRound);
  std::printf("  /list JSON         %7.2f us an answer\n", list);
  std::printf("  management page    %7.2f us an answer\n", page);
  return 0;
}
