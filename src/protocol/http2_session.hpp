#pragma once

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/memory_pool.hpp"
#include "base/result.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "protocol/http2_exchange.hpp"
#include "protocol/http2_exchanges.hpp"
#include "protocol/http2_output.hpp"
#include "protocol/http2_response_fields.hpp"
#include "protocol/http2_stalled_answers.hpp"
#include "protocol/limits.hpp"
#include "protocol/peer.hpp"
#include "protocol/request_memory.hpp"
#include "protocol/session_event.hpp"

namespace lupre::protocol {

// The HTTP/2 protocol of one connection, without any I/O: it is fed the bytes that arrive,
// asked for the bytes to send, hands out each stream's request and takes its answer. nghttp2
// does the framing, HPACK and flow control. Like the HTTP/1.x core it calls nothing back: the
// requests that a receive() completes wait until the connection takes them, after it returns,
// so no handler ever runs inside nghttp2. The connection that drives it owns the socket; a test
// or a fuzzer drives it with bytes alone.
class Http2Session {
 public:
  using Exchange = Http2Exchange;  // one stream's request and answer

  // A request ready for its handler. `request` and `response` live in the stream's exchange
  // and share its ownership; once `response` is filled, the exchange goes back to respond().
  struct Delivery {
    std::shared_ptr<Exchange> exchange;
    std::shared_ptr<const http::Request> request;
    std::shared_ptr<http::Response> response;
  };

  // `memory` is nghttp2's allocator; null for the system's. What the streams' requests and
  // stalled answers hold beyond what a connection keeps is taken from `pools` (none:
  // unbounded); see Limits::maxRequestMemory and Limits::maxStalledAnswerMemory.
  Http2Session(const Limits& limits, Peer peer, nghttp2_mem* memory = nullptr,
               base::MemoryPools pools = {});
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  // Makes nghttp2's session and queues the server's SETTINGS; the error says what failed.
  base::Status start();

  // Feeds bytes that arrived. False when the connection must end: the peer broke the framing
  // (nghttp2 has no more to say, so it gets no GOAWAY) or nghttp2 failed.
  bool receive(const std::uint8_t* data, std::size_t size);
  // The next request that the bytes received completed, in the order they ended; none once all
  // are taken.
  std::optional<Delivery> takeRequest();

  // The frames to send next, at most about limits.http2WriteSize; empty when none are queued.
  // Valid until the next call. Nothing when nghttp2 failed: the connection must end.
  std::optional<std::string_view> output();
  // `bytes` of the last output have gone out; the rest comes again from output().
  void sent(std::size_t bytes);

  // Whether the connection is over: nothing left to send, and nghttp2 wants neither to read
  // nor to write (after a GOAWAY both ways, say).
  bool finished() const;
  // The streams open now: requests still arriving, handled, or with answers not yet sent.
  std::size_t openStreams() const { return exchanges_.open().size(); }

  // Submits the answer in the exchange's response. Nothing happens when its stream is gone
  // meanwhile (the client reset it); one that nghttp2 refuses resets the stream.
  void respond(const std::shared_ptr<Exchange>& exchange);

  // What the session met since the last call that the connection is to log.
  bool hasEvents() const { return !events_.empty(); }
  std::vector<SessionEvent> takeEvents() { return std::exchange(events_, {}); }

  // Memory freed by large requests since the last call, for the allocator to take back.
  std::size_t takeFreedMemory();
  // The room of the session's own buffers (nghttp2's tables aside), for the same purpose.
  std::size_t bufferedBytes() const { return output_.capacity; }
  // What the answers not yet sent whole hold, which goes with the session.
  std::size_t waitingAnswerBytes() const;

 private:
  friend struct Http2Callbacks;

  Exchange* findExchange(std::int32_t streamId);
  bool openExchange(std::int32_t streamId);
  void closeExchange(std::int32_t streamId);
  void rememberReset(std::int32_t streamId);
  void deliver(Exchange& exchange);
  void refuse(const std::shared_ptr<Exchange>& exchange, int status, std::string_view detail = {});

  const Limits& limits_;
  const Peer peer_;
  nghttp2_mem* memory_;
  nghttp2_session* session_ = nullptr;
  Http2Output output_;  // the frames of the next write
  std::size_t freed_ = 0;
  std::vector<Delivery> ready_;  // completed requests; those before readyTaken_ are taken
  std::size_t readyTaken_ = 0;
  std::vector<SessionEvent> events_;
  RequestMemory requestMemory_;  // what the open streams' requests hold
  Http2StalledAnswers stalled_;
  bool broken_ = false;  // nghttp2 could not even end the session: the connection must end
  Http2Exchanges exchanges_;
  std::int32_t highestStream_ = 0;       // the highest stream a HEADERS frame named
  std::set<std::int32_t> resetStreams_;  // the last streams the service reset, oldest first
  ResponseFields fields_;                // the answer being submitted
};

}  // namespace lupre::protocol
