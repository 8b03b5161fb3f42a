/*
 * Finishes an answer once its handler has run, which has to be after the whole body is written,
 * since the type is derived from the body's beginning.
 */
#include "http/complete_response.hpp"

#include <ctime>
#include <string>

#include "http/http_date.hpp"
#include "http/sniff.hpp"

namespace lupre::http {

namespace {

// The Date of the answers, made once a second per thread rather than once per answer.
const std::string& currentHttpDate() {
  // No present-day clock reading equals -1, so a thread's first call makes the text.
  thread_local std::time_t madeFor = -1;
  thread_local std::string date;
  const std::time_t now = std::time(nullptr);
  if (now != madeFor) {
    date = formatHttpDate(now);
    madeFor = now;
  }
  return date;
}

}  // namespace

bool statusAllowsBody(int status) {
  return status >= 200 && status != 204 && status != 304;
}

void completeResponse(Response& response) {
  response.headers.remove("Content-Length");
  if (!statusAllowsBody(response.status)) {
    response.body.clear();
  } else if (!response.body.empty() && !response.headers.has("Content-Type")) {
    // When the body begins with a file stretch, leadingText is empty and the type is derived from
    // no bytes.
    response.headers.set("Content-Type",
                         std::string(detectContentType(response.body.leadingText(sniffLength))));
  }
  if (!response.headers.has("Date")) {
    response.headers.set("Date", currentHttpDate());
  }
}

}  // namespace lupre::http
