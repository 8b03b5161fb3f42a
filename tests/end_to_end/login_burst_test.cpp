// Wrong logins sent at once to the real service binary by one client, as an attacker would
// send them: over HTTP/2, many streams on one connection; over HTTP/1.1, many connections
// whose last bytes are released together. However many arrive at once, no more are compared
// than the lock-out allows one after another.
#include "support/login_burst.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/transport.hpp"

namespace {

using namespace testing_support;

constexpr char password[] = "burst secret";

using testing_support::Transport;

// The service, started afresh for each burst, so that every burst comes from a client with no
// failures yet.
class BurstTarget {
 public:
  explicit BurstTarget(bool http2) : http2_(http2) {}

  void restart() {
    service_.reset();
    work_ = std::make_unique<TempDir>();
    service_ = std::make_unique<RunningService>(
        work_->path(), ServiceSettings{.tls = http2_, .password = password});
    ASSERT_TRUE(service_->waitUntilServing()) << service_->errors();
  }

  std::vector<int> burst(const std::vector<std::string>& targets) const {
    return http2_ ? burstOverHttp2(service_->port(), targets)
                  : burstOverHttp1(service_->port(), targets);
  }

  RunningService& service() { return *service_; }

 private:
  bool http2_;
  std::unique_ptr<TempDir> work_;
  std::unique_ptr<RunningService> service_;
};

class LoginBurst : public ::testing::TestWithParam<Transport> {
 protected:
  BurstTarget target{GetParam().http2};
};

TEST_P(LoginBurst, AtMostFiveWrongGuessesAreComparedHoweverManyArriveAtOnce) {
  for (const int size : {2, 5, 6, 50, 200}) {
    SCOPED_TRACE(::testing::Message() << size << " at once");
    target.restart();
    const std::vector<int> statuses =
        target.burst(std::vector<std::string>(size, loginTarget("wrong guess")));
    const int compared = std::min(size, 5);
    EXPECT_EQ(countOf(statuses, 401), compared);
    EXPECT_EQ(countOf(statuses, 429), size - compared);
    if (GetParam().http2) {
      // The streams of one connection arrive in order: the first five are the ones compared.
      EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + compared),
                std::vector<int>(compared, 401));
    }
    // Five failures lock the client out; fewer leave the right password its way in.
    EXPECT_EQ(target.service().logIn().status, size >= 5 ? 429 : 303);
  }
}

// The fourth of fifty is the right password: it takes one of the five guesses and logs in. Over
// HTTP/2, since the streams of one connection arrive in the order the test sent them.
TEST(LoginBurstInOrder, TheRightPasswordAmongTheFirstFiveLogsIn) {
  BurstTarget target(true);
  target.restart();
  std::vector<std::string> targets(50, loginTarget("wrong guess"));
  targets[3] = loginTarget(password);
  const std::vector<int> statuses = target.burst(targets);
  EXPECT_EQ(statuses[3], 303);
  for (const int i : {0, 1, 2, 4}) {
    EXPECT_EQ(statuses[i], 401) << i;
  }
  EXPECT_EQ(countOf(statuses, 303), 1);
  EXPECT_EQ(countOf(statuses, 401) + countOf(statuses, 429), 49);
}

INSTANTIATE_TEST_SUITE_P(Transports, LoginBurst,
                         ::testing::Values(Transport{"http1", false, false},
                                           Transport{"http2_tls", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
