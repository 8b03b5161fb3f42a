#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <memory>
#include <string>

#include "http/request.hpp"
#include "protocol/limits.hpp"

namespace lupre::protocol {

// Parses one HTTP/1.x request straight into a Request: fields of any length up to the header
// limit, in order, and the body up to the body limit. A longer body stops the parse with
// beast::http::error::body_limit and leaves `bodyTooLarge` set and the body empty.
class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  explicit RequestParser(const Limits& limits);

  const std::shared_ptr<http::Request>& request() const { return request_; }
  unsigned version() const { return version_; }

  // Whether a chunked body stands at the start of a chunk line (not inside a chunk's data),
  // and whether a chunk's data, with its line end still to come, went before.
  bool atChunkLine() const { return chunked() && !is_done() && chunkLeft_ == 0; }
  bool afterChunk() const { return afterChunk_; }

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version,
                       boost::beast::error_code& code) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                     boost::beast::string_view value, boost::beast::error_code& code) override;
  void on_header_impl(boost::beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&,
                         boost::beast::error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& code) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view,
                            boost::beast::error_code&) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                 boost::beast::error_code& code) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  std::shared_ptr<http::Request> request_ = std::make_shared<http::Request>();
  std::size_t maxBodySize_;
  unsigned version_ = 11;
  std::uint64_t chunkLeft_ = 0;
  bool afterChunk_ = false;
};

}  // namespace lupre::protocol
