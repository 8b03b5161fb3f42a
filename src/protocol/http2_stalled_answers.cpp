#include "protocol/http2_stalled_answers.hpp"

#include <algorithm>

namespace lupre::protocol {

namespace {

// What nghttp2 keeps for an open stream besides its exchange (its stream, its queued frames and
// the answer's header block), about: counted with what a stalled answer holds.
constexpr std::size_t nghttp2StreamBytes = 1024;

}  // namespace

Http2StalledAnswers::Http2StalledAnswers(const Limits& limits, base::MemoryPool* pool)
    : limits_(limits), memory_(pool) {}

void Http2StalledAnswers::counting(Http2Exchange& exchange) {
  exchange.unsent = exchange.response.body.size();
  exchange.heldBytes = sizeof(Http2Exchange) + nghttp2StreamBytes + exchange.headerBytes +
                       exchange.request.body.capacity() + exchange.response.headers.heldBytes() +
                       exchange.response.body.heldBytes();
}

void Http2StalledAnswers::submitted(Http2Exchange& exchange) {
  if (exchange.response.body.hasReleasableFiles()) {
    // The handler opened its files; they stay open only while no other answer holds its own.
    exchange.reopensFiles = true;
    exchange.holdsFiles = true;
    fileHolders_.push_back(&exchange);
    if (fileHolders_.size() > limits_.http2OpenFileAnswers) {
      releaseFiles(exchange);
    }
  }
}

// Every answer but the one being sent thus holds no file behind a write that never completes,
// and a connection that sends one file at a time keeps it open throughout.
void Http2StalledAnswers::holdFiles(Http2Exchange& exchange) {
  if (exchange.holdsFiles || !exchange.reopensFiles) {
    return;
  }
  while (!fileHolders_.empty() && fileHolders_.size() >= limits_.http2OpenFileAnswers) {
    releaseFiles(*fileHolders_.front());
  }
  fileHolders_.push_back(&exchange);
  exchange.holdsFiles = true;
}

void Http2StalledAnswers::releaseFiles(Http2Exchange& exchange) {
  if (!exchange.holdsFiles) {
    return;
  }
  exchange.response.body.releaseFiles();
  if (exchange.cursor) {
    exchange.cursor->releaseFile();
  }
  exchange.holdsFiles = false;
  fileHolders_.erase(std::find(fileHolders_.begin(), fileHolders_.end(), &exchange));
}

// An answer that never went out whole (its client kept the window shut, then reset the stream)
// lets its memory go now; enough of them together are worth a return to the system.
void Http2StalledAnswers::closing(Http2Exchange& exchange) {
  releaseFiles(exchange);
  freed_ += unsentBytes(exchange);
}

// Called when nghttp2 has nothing to send (every answer with bytes left waits for its client's
// window, or for the write in flight), and when an answer joins them behind a write in flight.
// Such a stream holds no open file (its file is opened again when its turn comes), and together
// they hold at most limits_.http2StalledAnswerBytes, and beyond keptStalledAnswerBytes only what
// the memory all connections' stalled answers share has room for; the newest aside: the oldest
// are reset first, their answers let go at once, since a write that never completes would keep
// the reset from going out. ENHANCE_YOUR_CALM, not REFUSED_STREAM: the request was handled, so
// the client must not take it as safe to send again.
bool Http2StalledAnswers::settle(nghttp2_session* session,
                                 const std::vector<std::shared_ptr<Http2Exchange>>& open) {
  stalled_.clear();
  std::size_t held = 0;
  for (const std::shared_ptr<Http2Exchange>& exchange : open) {
    if (!exchange->cursor || exchange->unsent == 0 || exchange->resetting) {
      continue;
    }
    releaseFiles(*exchange);
    stalled_.push_back(exchange.get());
    held += exchange->heldBytes;
  }
  if (withinBounds(held)) {
    return false;
  }
  std::sort(stalled_.begin(), stalled_.end(), [](const Http2Exchange* a, const Http2Exchange* b) {
    return a->streamId < b->streamId;
  });
  bool reset = false;
  for (std::size_t i = 0; i + 1 < stalled_.size() && !withinBounds(held); ++i) {
    Http2Exchange& oldest = *stalled_[i];
    if (nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, oldest.streamId,
                                  NGHTTP2_ENHANCE_YOUR_CALM) != 0) {
      break;  // short of memory: the next idle moment tries again
    }
    oldest.resetting = true;
    oldest.cursor.reset();
    oldest.response.body.clear();
    held -= oldest.heldBytes;
    freed_ += oldest.heldBytes;  // for the allocator to take back once enough has come together
    reset = true;
  }
  if (!withinBounds(held)) {
    memory_.hold(0);  // the newest alone, which always waits, as one answer does on HTTP/1.1
  }
  return reset;
}

// Whether stalled answers holding `held` stay within this connection's bound and, beyond what
// it keeps, within what the shared memory lets it hold; that much is then held of it.
bool Http2StalledAnswers::withinBounds(std::size_t held) {
  return held <= limits_.http2StalledAnswerBytes &&
         memory_.hold(base::beyond(held, limits_.keptStalledAnswerBytes));
}

std::size_t Http2StalledAnswers::unsentBytes(const Http2Exchange& exchange) {
  // A reset one was counted when it was reset.
  return exchange.cursor && exchange.unsent > 0 && !exchange.resetting ? exchange.heldBytes : 0;
}

std::size_t Http2StalledAnswers::waitingBytes(
    const std::vector<std::shared_ptr<Http2Exchange>>& open) {
  std::size_t held = 0;
  for (const std::shared_ptr<Http2Exchange>& exchange : open) {
    held += unsentBytes(*exchange);
  }
  return held;
}

}  // namespace lupre::protocol
