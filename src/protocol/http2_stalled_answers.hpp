#pragma once

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "base/memory_pool.hpp"
#include "protocol/http2_exchange.hpp"
#include "protocol/limits.hpp"

namespace lupre::protocol {

// The answers of one HTTP/2 connection that wait for their reader: what they hold, which of
// them may keep their files open, and which are reset when together they hold too much. A
// client may open many streams and never read; this keeps what they cost bounded, apart from
// the framing.
class Http2StalledAnswers {
 public:
  // What the stalled answers hold beyond Limits::keptStalledAnswerBytes is taken from `pool`
  // (none: unbounded); see Limits::maxStalledAnswerMemory.
  Http2StalledAnswers(const Limits& limits, base::MemoryPool* pool);
  Http2StalledAnswers(const Http2StalledAnswers&) = delete;
  Http2StalledAnswers& operator=(const Http2StalledAnswers&) = delete;

  // The exchange's answer, with a body, is about to be submitted: counts what it holds.
  static void counting(Http2Exchange& exchange);
  // It was submitted: it holds its files, if they can be let go, while few others do.
  void submitted(Http2Exchange& exchange);

  // Lets another answer's files go first when as many as may hold them do, before the
  // exchange's body is read on.
  void holdFiles(Http2Exchange& exchange);
  void releaseFiles(Http2Exchange& exchange);
  // The exchange's stream closes: its files go, and what its answer held unsent is freed.
  void closing(Http2Exchange& exchange);

  // Resets the oldest stalled streams while those of `open` hold more than they may; see
  // the .cpp. True when a reset was submitted.
  bool settle(nghttp2_session* session, const std::vector<std::shared_ptr<Http2Exchange>>& open);

  // What the answers of `open` not yet sent whole hold.
  static std::size_t waitingBytes(const std::vector<std::shared_ptr<Http2Exchange>>& open);
  // Memory let go since the last call, for the allocator to take back.
  std::size_t takeFreed() { return std::exchange(freed_, 0); }

 private:
  static std::size_t unsentBytes(const Http2Exchange& exchange);
  bool withinBounds(std::size_t held);

  const Limits& limits_;
  base::MemoryClaim memory_;  // of the stalled answers, beyond keptStalledAnswerBytes
  std::size_t freed_ = 0;
  std::vector<Http2Exchange*> stalled_;  // settle's list, kept for its room
  // The answers whose files may be open now, the longest held first; at most
  // limits_.http2OpenFileAnswers.
  std::vector<Http2Exchange*> fileHolders_;
};

}  // namespace lupre::protocol
