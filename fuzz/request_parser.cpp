// The HTTP/1.x session, fed as a connection feeds it: the bytes arrive in pieces whose size
// the first byte's low six bits pick, each request it hands out is answered at once with a
// body, and the answers are taken whole or, as its top two bits say, 1, 3 or 7 bytes a time.
#include <algorithm>
#include <boost/asio/buffer.hpp>

#include "base/memory_pool.hpp"
#include "protocol/http1_session.hpp"
#include "support/input.hpp"

using namespace lupre;

namespace {

constexpr std::string_view answer = "hello from the fuzz target\n";

// Feeds `input` in pieces of `piece` bytes and takes the output `written` bytes at a time, until
// the session or the input ends.
void drive(protocol::Http1Session& session, std::string_view input, std::size_t piece,
           std::size_t written) {
  using Next = protocol::Http1Session::Next;
  for (;;) {
    switch (session.next()) {
      case Next::read: {
        if (input.empty()) {
          return;  // the input ended inside a request
        }
        const boost::asio::mutable_buffer room = session.readBuffer();
        const std::size_t take = std::min({piece, input.size(), room.size()});
        input.copy(static_cast<char*>(room.data()), take);
        input.remove_prefix(take);
        session.received(take);
        break;
      }
      case Next::dispatch: {
        const http::Request& request = *session.request();
        fuzz::require(!request.bodyTooLarge || request.body.empty(), "too large body kept");
        session.response()->body.write(answer);
        session.answered();
        break;
      }
      case Next::write: {
        const std::size_t pending = boost::asio::buffer_size(session.output());
        fuzz::require(pending > 0, "nothing to write");
        session.sent(std::min(pending, written));
        break;
      }
      case Next::wait:
        fuzz::require(false, "waits without a request in hand");
        return;
      case Next::linger:
      case Next::close:
        return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 64 * 16;
  constexpr std::size_t readerPaces[] = {SIZE_MAX, 1, 3, 7};
  const std::size_t written = readerPaces[data[0] / 64];
  std::string_view input = fuzz::bytesOf(data + 1, size - 1);
  protocol::Limits limits;
  // Small shares of a small memory, so that short inputs meet its bound and its refusals; all
  // of it is to be given back once the session is gone.
  limits.keptRequestBytes = 256;
  base::MemoryPool memory(4096);
  {
    protocol::Http1Session session(limits, {"192.0.2.1:1234", false}, &memory);
    drive(session, input, piece, written);
  }
  fuzz::require(memory.held() == 0, "memory left held");
  return 0;
}
