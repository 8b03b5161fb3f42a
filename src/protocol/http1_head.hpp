#pragma once

#include <span>
#include <string>
#include <string_view>

#include "http/headers.hpp"

namespace lupre::protocol {

// A field that the connection itself adds after the answer's own: "Content-Length" and the
// connection's decision about "Connection".
struct HeadField {
  std::string_view name;
  std::string_view value;
};

// Appends the head of an HTTP/1.x answer to `out`: the status line for `version` (10 or 11,
// with "status code N" where no reason phrase is known), the answer's fields in order except
// "Connection" (only the connection decides that), then `framing`, every value with its line
// breaks made blanks, and the empty line that ends the head.
void appendHead(std::string& out, unsigned version, int status, const http::Headers& fields,
                std::span<const HeadField> framing);

}  // namespace lupre::protocol
