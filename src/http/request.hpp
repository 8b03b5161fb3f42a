#pragma once

#include <cstddef>
#include <string>

#include "http/headers.hpp"

namespace http {

// The largest request body the server keeps. Larger bodies are not held at all: the
// request arrives with `bodyTooLarge` set and an empty body.
inline constexpr std::size_t maxBodySize = 10'485'760;

// One request, the same whether it came over HTTP/1.x or HTTP/2.
struct Request {
  std::string method;
  std::string target;  // the request target exactly as sent
  std::string path;    // the percent-decoded path
  std::string
      rawPath;  // the path as sent, when that is not the default escaping of `path`; else empty
  std::string rawQuery;    // what follows the first "?", undecoded
  std::string host;        // the Host field, or HTTP/2's :authority
  Headers headers;         // every field, in the order of arrival
  std::string remoteAddr;  // "1.2.3.4:5678" or "[2001:db8::1]:5678"
  bool tls = false;
  std::string body;
  bool bodyTooLarge = false;

  // The escaped form of the path: `rawPath` when the request carries one, else the default
  // escaping.
  std::string escapedPath() const;
};

}  // namespace http
