// The HTTP/1.1 request parser, fed as a connection feeds it: the bytes arrive in pieces whose
// size the first byte picks, and a parsed request goes on to the target parser.
#include "wire/request_parser.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <optional>

#include "http/url_path.hpp"
#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 64 * 16;
  std::string_view input = fuzz::bytesOf(data + 1, size - 1);
  http::RequestParser parser;
  parser.header_limit(http::maxHeaderSize);
  parser.eager(true);
  boost::beast::error_code code;
  std::string pending;
  while (!parser.is_done()) {
    const std::size_t take = std::min(piece, input.size());
    pending.append(input.substr(0, take));
    input.remove_prefix(take);
    const std::size_t used = parser.put(boost::asio::buffer(pending.data(), pending.size()), code);
    pending.erase(0, used);
    if (code == boost::beast::http::error::need_more) {
      code = {};
      if (take == 0) {
        break;  // the input ended inside the request
      }
      continue;
    }
    if (code || (used == 0 && take == 0)) {
      break;
    }
  }
  if (parser.is_header_done()) {
    const http::Request& request = *parser.request();
    fuzz::require(!request.bodyTooLarge || request.body.empty(), "too large body kept");
    (void)http::parseTarget(request.target, request.method);
  }
  return 0;
}
