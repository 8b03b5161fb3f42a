#pragma once

#include <cstddef>
#include <string>

#include "base/memory_pool.hpp"
#include "http/request.hpp"
#include "protocol/limits.hpp"

namespace lupre::protocol {

// What the requests of one connection hold of the memory that requests in progress share
// (Limits::maxRequestMemory): the read buffer beyond `keptBufferSize`, and the fields and
// bodies of its requests (over HTTP/2 all its streams' together) beyond `keptRequestBytes`.
// The protocol core says what each request holds; this claims it, grows a body's room only
// once that room is held, and gives it all back.
class RequestMemory {
 public:
  // What one request is counted as holding: its fields and its body's room.
  struct Room {
    std::size_t fields = 0;
    std::size_t body = 0;
    std::size_t total() const { return fields + body; }
  };

  // No pool: requests hold without a bound.
  RequestMemory(const Limits& limits, base::MemoryPool* pool);
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // Counts `room` as what a request holds from now on (`counted` its count so far), or
  // `capacity` as the read buffer's room: false, counting what it did before, when the shared
  // memory has no room for the growth.
  bool count(Room& counted, Room room);
  bool countBuffer(std::size_t capacity);

  // Makes the body's room ready for `wanted` bytes, once the memory for that room is held:
  // false, growing nothing, when it cannot be.
  bool growBody(Room& counted, std::string& body, std::size_t wanted);
  // Lets the body and its room go, and counts it no more.
  void dropBody(Room& counted, std::string& body);
  // The fields and body of a request that has been answered are not needed any more: beyond
  // what a connection keeps they go at once, not after an answer that may take long to send.
  // Says how much went (0: it was kept). `holds` is what the request holds now, when that may
  // be more than it is counted as holding (a head refused before it was counted).
  std::size_t release(Room& counted, http::Request& request);
  std::size_t release(Room& counted, http::Request& request, std::size_t holds);

 private:
  bool hold(std::size_t buffer, std::size_t requests);

  const Limits& limits_;
  base::MemoryClaim claim_;
  std::size_t buffer_ = 0;    // the read buffer's room
  std::size_t requests_ = 0;  // what all the requests are counted as holding
};

}  // namespace lupre::protocol
