#include "protocol/http1_refusals.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "protocol/refusal.hpp"

namespace lupre::protocol {

namespace beast = boost::beast;

namespace {

// A chunked body with other transfer codings before chunked ("gzip, chunked") would reach the
// handler still coded, and no coding but chunked is decoded here: 501, as HTTP asks for a
// coding the server does not know. Chunked twice is malformed: 400.
std::optional<http::Response> refusalOfCodings(const http::Headers& headers) {
  std::size_t codings = 0;
  bool chunkedBefore = false;
  bool chunkedLast = false;
  for (const std::string_view value : headers.all("Transfer-Encoding")) {
    for (const auto& coding : beast::http::ext_list(value)) {
      chunkedBefore = chunkedBefore || chunkedLast;
      chunkedLast = beast::iequals(coding.first, "chunked");
      ++codings;
    }
  }
  if (codings <= 1) {
    return std::nullopt;
  }
  return plainRefusal(chunkedBefore ? 400 : 501, {});
}

}  // namespace

http::Response plainRefusal(int status, std::string_view detail) {
  http::Response refusal;
  refusal.status = status;
  refusal.headers.set("Content-Type", "text/plain; charset=utf-8");
  refusal.body.write(refusalText(status, detail));
  return refusal;
}

bool isSyntaxError(const boost::system::error_code& code) {
  using beast::http::error;
  return code.category() == beast::http::make_error_code(error::bad_method).category() &&
         code != error::end_of_stream && code != error::partial_message &&
         code != error::short_read && code != error::need_buffer;
}

std::optional<http::Response> refusalOfHead(const http::Request& request, unsigned version,
                                            bool chunked) {
  if (version == 11 && !request.headers.has("Host") && request.method != "CONNECT") {
    return plainRefusal(400, "missing required Host header");
  }
  // Two Host fields, or a transfer coding other than chunked at the end, leave the request's
  // target or its end in doubt, which is how requests are smuggled past intermediaries.
  if (request.headers.all("Host").size() > 1 ||
      (request.headers.has("Transfer-Encoding") && !chunked)) {
    return plainRefusal(400);
  }
  return refusalOfCodings(request.headers);
}

}  // namespace lupre::protocol
