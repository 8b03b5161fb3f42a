// The session-ticket keys change when a handshake finds them a day old, and the one before
// still opens the tickets it sealed.
#include "net/ticket_keys.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace {

using Clock = std::chrono::steady_clock;
using net::TicketKeys;

std::optional<TicketKeys::Opening> open(TicketKeys& keys, const TicketKeys::Key& sealedWith) {
  return keys.forOpening(sealedWith.name);
}

TEST(TicketKeys, ANewKeyADayOnAndThePreviousOneStillOpens) {
  auto keys = std::move(TicketKeys::make()).value();
  const Clock::time_point start = Clock::now();
  const TicketKeys::Key first = keys->forSealing(start);
  const TicketKeys::Key sameDay = keys->forSealing(start + TicketKeys::keyAge / 2);
  EXPECT_EQ(sameDay.name, first.name);
  EXPECT_EQ(sameDay.cipherKey, first.cipherKey);
  ASSERT_TRUE(open(*keys, first));
  EXPECT_FALSE(open(*keys, first)->renew);

  // A day after the first key was made, whenever the next handshake comes.
  const TicketKeys::Key second = keys->forSealing(start + TicketKeys::keyAge * 3);
  EXPECT_NE(second.name, first.name);
  EXPECT_NE(second.cipherKey, first.cipherKey);
  EXPECT_NE(second.macKey, first.macKey);
  const auto previous = open(*keys, first);
  ASSERT_TRUE(previous);
  EXPECT_TRUE(previous->renew);  // its ticket is replaced by one under the new key
  EXPECT_EQ(previous->key.cipherKey, first.cipherKey);
  EXPECT_EQ(previous->key.macKey, first.macKey);
  ASSERT_TRUE(open(*keys, second));
  EXPECT_FALSE(open(*keys, second)->renew);

  // The new key ages from when it was made, not from when the first one was.
  EXPECT_EQ(keys->forSealing(start + TicketKeys::keyAge * 3 + TicketKeys::keyAge / 2).name,
            second.name);
  const TicketKeys::Key third = keys->forSealing(start + TicketKeys::keyAge * 4);
  EXPECT_NE(third.name, second.name);
  EXPECT_FALSE(open(*keys, first));  // two changes back
  ASSERT_TRUE(open(*keys, second));
  EXPECT_TRUE(open(*keys, second)->renew);
}

TEST(TicketKeys, EachRunHasKeysOfItsOwn) {
  auto one = std::move(TicketKeys::make()).value();
  auto other = std::move(TicketKeys::make()).value();
  const TicketKeys::Key key = one->forSealing(Clock::now());
  EXPECT_FALSE(open(*other, key));
  EXPECT_NE(other->forSealing(Clock::now()).cipherKey, key.cipherKey);
}

}  // namespace
