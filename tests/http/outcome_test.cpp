/*
 * Checks what Outcome::moveTo makes of a continuation, depending on whether the response was
 * already written to. With an untouched response the outcome keeps the continuation until takeRest
 * hands it out; with a written one it keeps none and reports this through movedAfterWriting.
 */
#include "http/outcome.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lupre;

namespace {

TEST(Outcome, AMoveFromAnUnwrittenResponseHandsOverItsContinuation) {
  http::Response response;
  bool ran = false;
  http::Outcome outcome = http::Outcome::moveTo(
      response, http::Pace::heavy, [&ran](http::Response&, const http::Request&) { ran = true; });
  ASSERT_TRUE(outcome.moves());
  EXPECT_FALSE(outcome.movedAfterWriting());
  EXPECT_EQ(outcome.pace(), http::Pace::heavy);
  // Taking the continuation empties the outcome, so moves() turns false before the continuation
  // has run.
  http::Continuation rest = outcome.takeRest();
  EXPECT_FALSE(outcome.moves());
  rest(response, http::Request());
  EXPECT_TRUE(ran);
}

// A handler that wrote any part of its answer and then asks to move is refused at the move
// (a debug build stops there); its continuation is dropped at once, unrun.
TEST(Outcome, AMoveAfterAWriteIsRefusedWhereItIsAsked) {
  // In this style the child process starts the test program anew instead of going on from a bare
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void(http::Response&)> writes[] = {
      [](http::Response& response) { response.status = 404; },
      [](http::Response& response) { response.headers.set("Content-Type", "text/plain"); },
      [](http::Response& response) { response.body.write("half an answer"); },
  };
  for (const auto& write : writes) {
    // Without debug checks the block runs in this process, so its expectations must stand inside
    // it to count.
    EXPECT_DEBUG_DEATH(
        {
          http::Response response;
          write(response);
          auto held = std::make_shared<int>(0);
          const std::weak_ptr<int> watched = held;
          bool ran = false;
          http::Outcome outcome =
              http::Outcome::moveTo(response, http::Pace::waits,
                                    [held = std::move(held), &ran](
                                        http::Response&, const http::Request&) { ran = true; });
          EXPECT_FALSE(outcome.moves());
          EXPECT_TRUE(outcome.movedAfterWriting());
          EXPECT_TRUE(watched.expired());
          EXPECT_FALSE(ran);
        },
        "a handler moves before it writes its answer");
  }
}

}  // namespace
