// The HTTP/2 session with the service's limits (its shares of memory made small), fed the
// client's bytes without a socket. Every request it hands out is answered with a body: every
// other one as soon as it is taken, as a quick handler answers; the rest after the next piece
// has arrived, as a worker does.
#include "protocol/http2_session.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/memory_pool.hpp"
#include "support/input.hpp"

using namespace lupre;

namespace {

constexpr std::string_view clientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::string_view answer = "hello from the fuzz target\n";

class Answerer {
 public:
  // Answers those left from the last piece, then takes what this one completed.
  void takeRequests(protocol::Http2Session& session) {
    for (const auto& exchange : std::exchange(later_, {})) {
      session.respond(exchange);
    }
    while (std::optional<protocol::Http2Session::Delivery> delivery = session.takeRequest()) {
      delivery->response->body.write(answer);
      if (++count_ % 2 == 0) {
        session.respond(delivery->exchange);
      } else {
        later_.push_back(std::move(delivery->exchange));
      }
    }
  }

 private:
  std::size_t count_ = 0;
  std::vector<std::shared_ptr<protocol::Http2Session::Exchange>> later_;
};

// Takes everything the session wants to send; false once it fails.
bool drain(protocol::Http2Session& session) {
  for (;;) {
    const std::optional<std::string_view> output = session.output();
    if (!output) {
      return false;
    }
    if (output->empty()) {
      return true;
    }
    session.sent(output->size());
  }
}

}  // namespace

// The client preface comes first so that the input is frames from its first byte on; the first
// byte picks the size of the pieces the frames arrive in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 32 * 64;
  std::string input(clientPreface);
  input.append(fuzz::bytesOf(data + 1, size - 1));
  protocol::Limits limits;
  // Small shares of small memories, so that short inputs meet their bounds and the refusals and
  // resets they bring; all of it is to be given back once the session is gone.
  limits.keptRequestBytes = 256;
  limits.keptStalledAnswerBytes = 64;
  base::MemoryPool requests(4096);
  base::MemoryPool stalledAnswers(256);
  Answerer answerer;
  {
    protocol::Http2Session session(limits, {"192.0.2.1:1234", true}, nullptr,
                                   {&requests, &stalledAnswers});
    fuzz::require(session.start().ok(), "no session");
    std::string_view rest = input;
    bool open = drain(session);
    while (open && !rest.empty() && !session.finished()) {
      const std::size_t take = std::min(piece, rest.size());
      open = session.receive(reinterpret_cast<const std::uint8_t*>(rest.data()), take);
      rest.remove_prefix(take);
      answerer.takeRequests(session);
      open = open && drain(session);
    }
  }
  fuzz::require(requests.held() == 0 && stalledAnswers.held() == 0, "memory left held");
  return 0;
}
