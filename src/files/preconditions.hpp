#pragma once

#include <ctime>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::files {

// What the conditional fields of a request decide for a representation that carries no
// entity tag and was last modified at `modified`.
struct Preconditions {
  enum class Verdict {
    serve,
    notModified,         // answer 304
    preconditionFailed,  // answer 412
  };
  Verdict verdict = Verdict::serve;
  // The Range value still to honour; empty when there is none or If-Range rules it out.
  std::string_view range;
};

// If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since and If-Range, in the order
// and with the precedence that HTTP gives them.
Preconditions checkPreconditions(const http::Request& request, const timespec& modified);

// Whether If-Modified-Since (GET and HEAD only) says the client's copy is current.
bool isNotModifiedSince(const http::Request& request, const timespec& modified);

// The modification time as it goes into Last-Modified; none when it is the Unix epoch, which
// stands for an unknown time.
void setLastModified(http::Response& response, const timespec& modified);

// A 304 answer: no body, no Content-Type, Content-Length or Content-Encoding.
void writeNotModified(http::Response& response);

}  // namespace lupre::files
