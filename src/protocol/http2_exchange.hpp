#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "http/body_cursor.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "protocol/request_memory.hpp"

namespace lupre::protocol {

// One HTTP/2 stream's request and answer. Exchanges are kept for the connection's next streams
// once their stream is closed, their buffers with them, unless a large request made them big.
struct Http2Exchange {
  // Empties it for another stream; the texts keep their room.
  void clear() {
    request.clear();
    authority.clear();
    headerBytes = 0;
    room = {};
    headersTooLarge = false;
    refusedForMemory = 0;
    requestEnded = false;
    delivered = false;
    response.clear();
    cursor.reset();
    unsent = 0;
    heldBytes = 0;
    reopensFiles = false;
    holdsFiles = false;
    resetting = false;
  }

  std::int32_t streamId = 0;
  std::size_t slot = 0;  // where it stands in the session's open exchanges
  http::Request request;
  std::string authority;
  std::size_t headerBytes = 0;
  RequestMemory::Room room;  // what its request is counted as holding: its fields and body
  bool headersTooLarge = false;
  int refusedForMemory = 0;  // 431 or 413: the shared memory had no room for its head or body
  bool requestEnded = false;
  bool delivered = false;
  http::Response response;
  std::optional<http::BodyCursor> cursor;
  std::uint64_t unsent = 0;   // body bytes not yet promised to a DATA frame
  std::size_t heldBytes = 0;  // the memory the exchange holds while its answer waits
  bool reopensFiles = false;  // its answer's files can be let go and opened again
  bool holdsFiles = false;    // and they may be open now: it is one of the file holders
  bool resetting = false;     // reset for holding too much; gone once the reset is sent
};

}  // namespace lupre::protocol
