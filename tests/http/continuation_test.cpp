/*
 * Checks that a continuation can be moved but not copied, and that whatever its callable captured
 * lives as long as the continuation holding it. The assertions settle the copy and move traits at
 * compile time. The tests capture a counting value and watch its counter while the continuation is
 * moved, run, replaced or destroyed.
 */
#include "http/continuation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>

using namespace lupre;

namespace {

static_assert(!std::is_copy_constructible_v<http::Continuation>);
static_assert(!std::is_copy_assignable_v<http::Continuation>);
static_assert(std::is_nothrow_move_constructible_v<http::Continuation>);
static_assert(std::is_nothrow_move_assignable_v<http::Continuation>);

// A value that may be held once, as a login's guess is: it counts itself while it lives.
class Held {
 public:
  explicit Held(int& alive) : alive_(&alive) { ++*alive_; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Leaving null in the source hands on the one count, so a moved-from object subtracts nothing
  // when it dies and the counter stays at 1 however often the value moves.
  Held(Held&& other) noexcept : alive_(std::exchange(other.alive_, nullptr)) {}
  Held& operator=(Held&&) = delete;
  ~Held() {
    if (alive_ != nullptr) {
      --*alive_;
    }
  }

 private:
  int* alive_;
};

TEST(Continuation, OwnsAMoveOnlyValueAndGivesItBackWhenDroppedUnrun) {
  int alive = 0;
  int runs = 0;
  {
    // Held cannot be copied, so this compiles only while a continuation takes its callable by
    // move.
    http::Continuation rest = [held = Held(alive), &runs](http::Response&, const http::Request&) {
      ++runs;
    };
    EXPECT_TRUE(rest);
    EXPECT_EQ(alive, 1);
    http::Continuation handedOn = std::move(rest);
    EXPECT_FALSE(rest);  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_TRUE(handedOn);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(runs, 0);
}

TEST(Continuation, RunsWithWhatItOwnsAndLetsItGoWithItself) {
  int alive = 0;
  http::Continuation rest = [held = std::make_unique<Held>(alive)](http::Response& response,
                                                                   const http::Request& request) {
    response.status = 202;
    response.body.write(request.path);
  };
  http::Request request;
  request.path = "/wake/pc";
  http::Response response;
  rest(response, request);
  EXPECT_EQ(response.status, 202);
  EXPECT_EQ(response.body.text(), "/wake/pc");
  EXPECT_EQ(alive, 1);
  // Running the continuation left its value alive; replacing it destroys the callable, and the
  // count falls to 0.
  rest = http::Continuation();
  EXPECT_EQ(alive, 0);
}

}  // namespace
