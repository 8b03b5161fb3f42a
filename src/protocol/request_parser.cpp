/*
 * Takes Boost.Beast's parsing callbacks and writes what they bring straight into the request
 * behind `request_`, which must be set before parsing starts. Chunked bodies pass through the
 * chunk callbacks to `on_body_impl`, so both kinds of body meet the same bound.
 */
#include "protocol/request_parser.hpp"

#include <boost/beast/http/error.hpp>

#include "protocol/body_room.hpp"

namespace lupre::protocol {

namespace beast = boost::beast;

RequestParser::RequestParser(const Limits& limits) : maxBodySize_(limits.maxBodySize) {
  header_limit(static_cast<std::uint32_t>(limits.maxHeaderSize));
  // The body is bounded by maxBodySize_ below, not by the parser's own limit.
  body_limit(boost::none);
}

void RequestParser::on_request_impl(beast::http::verb, beast::string_view method,
                                    beast::string_view target, int version, beast::error_code&) {
  request_->method = std::string(method);
  request_->target = std::string(target);
  version_ = static_cast<unsigned>(version);
}

void RequestParser::on_field_impl(beast::http::field, beast::string_view name,
                                  beast::string_view value, beast::error_code&) {
  if (is_header_done()) {
    return;  // a trailer after a chunked body: no handler reads those
  }
  request_->headers.add(std::string(name), std::string(value));
}

std::size_t RequestParser::on_body_impl(beast::string_view body, beast::error_code& code) {
  http::Request& request = *request_;
  // Checked before appending, so the body never grows past the bound: at 10,485,759 bytes of the
  // default 10,485,760, one more byte fits and two do not.
  if (request.body.size() + body.size() > maxBodySize_) {
    request.bodyTooLarge = true;
    dropBody(request.body);
    // The error ends parsing; `bodyTooLarge` stays on the request to tell why its body is empty.
    code = beast::http::error::body_limit;
    return 0;
  }
  request.body.append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t size, beast::string_view,
                                         beast::error_code&) {
  chunkLeft_ = size;
  afterChunk_ = true;
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t remain, beast::string_view body,
                                              beast::error_code& code) {
  const std::size_t used = on_body_impl(body, code);
  // `remain` still includes the bytes in `body`: with 100 remaining and 30 used, 70 are left.
  chunkLeft_ = remain - used;
  return used;
}

}  // namespace lupre::protocol
