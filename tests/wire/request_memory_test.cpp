#include "protocol/request_memory.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/memory_pool.hpp"

using namespace lupre;

namespace {

protocol::Limits smallLimits() {
  protocol::Limits limits;
  limits.keptBufferSize = 100;
  limits.keptRequestBytes = 1000;
  return limits;
}

// Two requests of one connection share what it keeps; only their growth beyond it is taken
// from the pool, and a growth the pool has no room for leaves both the count and the claim.
TEST(RequestMemory, TakesFromThePoolOnlyBeyondWhatTheConnectionKeeps) {
  const protocol::Limits limits = smallLimits();
  base::MemoryPool pool(500);
  {
    protocol::RequestMemory memory(limits, &pool);
    protocol::RequestMemory::Room first;
    protocol::RequestMemory::Room second;
    ASSERT_TRUE(memory.count(first, {600, 0}));
    EXPECT_EQ(pool.held(), 0U);
    ASSERT_TRUE(memory.count(second, {600, 0}));
    EXPECT_EQ(pool.held(), 200U);
    EXPECT_FALSE(memory.count(second, {600, 400}));
    EXPECT_EQ(second.total(), 600U);
    EXPECT_EQ(pool.held(), 200U);
    ASSERT_TRUE(memory.countBuffer(400));
    EXPECT_EQ(pool.held(), 500U);
    EXPECT_FALSE(memory.countBuffer(401));
    ASSERT_TRUE(memory.count(first, {}));
    EXPECT_EQ(pool.held(), 300U);
  }
  EXPECT_EQ(pool.held(), 0U);  // what a connection held goes with it
}

// A body grows only once its room is held; a refused growth leaves the body as it was.
TEST(RequestMemory, GrowsABodyOnlyIntoRoomItHolds) {
  const protocol::Limits limits = smallLimits();
  base::MemoryPool pool(4000);
  protocol::RequestMemory memory(limits, &pool);
  protocol::RequestMemory::Room room{100, 0};
  ASSERT_TRUE(memory.count(room, room));
  std::string body;
  ASSERT_TRUE(memory.growBody(room, body, 2000));
  EXPECT_GE(body.capacity(), 2000U);
  EXPECT_EQ(room.body, body.capacity());
  const std::size_t before = body.capacity();
  EXPECT_FALSE(memory.growBody(room, body, 10000));
  EXPECT_EQ(body.capacity(), before);
  EXPECT_EQ(room.body, before);
  memory.dropBody(room, body);
  EXPECT_EQ(room.total(), 100U);
  EXPECT_EQ(pool.held(), 0U);
}

// An answered request lets its fields and body go only beyond what a connection keeps.
TEST(RequestMemory, ReleasesAnAnsweredRequestOnlyBeyondWhatIsKept) {
  const protocol::Limits limits = smallLimits();
  base::MemoryPool pool(4000);
  protocol::RequestMemory memory(limits, &pool);
  http::Request request;
  request.headers.add("Name", "value");
  protocol::RequestMemory::Room room;
  ASSERT_TRUE(memory.count(room, {500, 0}));
  EXPECT_EQ(memory.release(room, request), 0U);
  EXPECT_TRUE(request.headers.has("Name"));
  ASSERT_TRUE(memory.growBody(room, request.body, 1500));
  request.body.assign(1500, 'x');
  const std::size_t held = room.total();
  EXPECT_EQ(memory.release(room, request), held);
  EXPECT_TRUE(request.body.empty());
  EXPECT_FALSE(request.headers.has("Name"));
  EXPECT_EQ(room.total(), 0U);
  EXPECT_EQ(pool.held(), 0U);
}

}  // namespace
