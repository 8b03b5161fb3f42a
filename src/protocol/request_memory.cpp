/*
 * Keeps one claim on the shared memory in step with what a connection's read buffer and requests
 * hold beyond their kept shares. Each change of a count goes through `hold`, and growth is claimed
 * before the room is made.
 */
#include "protocol/request_memory.hpp"

#include "protocol/body_room.hpp"

namespace lupre::protocol {

RequestMemory::RequestMemory(const Limits& limits, base::MemoryPool* pool)
    : limits_(limits), claim_(pool) {}

// By default a 20 KiB buffer and 10 KiB of requests claim 4 + 2 = 6 KiB. The totals change only
// after the claim succeeds.
bool RequestMemory::hold(std::size_t buffer, std::size_t requests) {
  if (!claim_.hold(base::beyond(buffer, limits_.keptBufferSize) +
                   base::beyond(requests, limits_.keptRequestBytes))) {
    return false;
  }
  buffer_ = buffer;
  requests_ = requests;
  return true;
}

bool RequestMemory::count(Room& counted, Room room) {
  // `counted` must already be part of `requests_`: its old total is swapped for the new one.
  if (!hold(buffer_, requests_ - counted.total() + room.total())) {
    return false;
  }
  counted = room;
  return true;
}

bool RequestMemory::countBuffer(std::size_t capacity) {
  return hold(capacity, requests_);
}

bool RequestMemory::growBody(Room& counted, std::string& body, std::size_t wanted) {
  if (!count(counted, {counted.fields, grownBodyRoom(body, wanted)})) {
    return false;
  }
  protocol::growBody(body, wanted);
  return true;
}

void RequestMemory::dropBody(Room& counted, std::string& body) {
  count(counted, {counted.fields, 0});
  protocol::dropBody(body);
}

std::size_t RequestMemory::release(Room& counted, http::Request& request) {
  return release(counted, request, counted.total());
}

std::size_t RequestMemory::release(Room& counted, http::Request& request, std::size_t holds) {
  if (holds <= limits_.keptRequestBytes) {
    return 0;
  }
  protocol::dropBody(request.body);
  request.headers = http::Headers();
  count(counted, {});
  return holds;
}

}  // namespace lupre::protocol
