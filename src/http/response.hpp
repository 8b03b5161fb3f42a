#pragma once

#include "http/body.hpp"
#include "http/headers.hpp"

namespace lupre::http {

// The answer a handler builds. The server adds "Date" and "Content-Length", and derives a
// "Content-Type" from the body's first bytes when the handler set none and the body is not empty.
struct Response {
  // Empties it for another answer; the field list keeps its room.
  void clear() {
    status = 200;
    headers.clear();
    body.clear();
  }

  // Whether nothing is written to it yet: it is as made, or as `clear` left it.
  bool isFresh() const { return status == 200 && headers.empty() && body.empty(); }

  int status = 200;
  Headers headers;
  Body body;
};

}  // namespace lupre::http
