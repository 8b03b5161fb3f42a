#pragma once

#include "http/response.hpp"

namespace lupre::http {

// Whether an answer with this status may carry a body (not 1xx, 204 or 304).
bool statusAllowsBody(int status);

// The server's part of every answer: "Date", a "Content-Type" derived from the body when the
// handler set none, no body where the status allows none. "Content-Length" is written by the
// protocol from the body's size.
void completeResponse(Response& response);

}  // namespace lupre::http
