#pragma once

#include <nghttp2/nghttp2.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/response.hpp"

namespace lupre::protocol {

// An answer's fields as nghttp2 takes them: ":status" first, names in lower case in one
// buffer, values as they stand unless a line break must be cleaned out, "content-length" last.
// nghttp2 copies the list when it is submitted, so a connection fills one of these for each
// answer in turn and its buffers keep their room. The list points into the buffers, which get
// their full size before the first pointer is taken; for the same reason the object never moves.
class ResponseFields {
 public:
  ResponseFields() = default;
  ResponseFields(const ResponseFields&) = delete;
  ResponseFields& operator=(const ResponseFields&) = delete;

  // The fields of `answer`; valid until the next fill.
  const std::vector<nghttp2_nv>& fill(const http::Response& answer);

 private:
  std::string_view cleanValue(std::string_view value);

  std::string status_;
  std::string length_;
  std::string names_;
  std::vector<std::string> cleaned_;
  std::vector<nghttp2_nv> list_;
};

}  // namespace lupre::protocol
