/*
 * Replaces earlier values of both fields, a Content-Security-Policy set before included, rather
 * than adding to them.
 */
#include "http/frame_refusal.hpp"

namespace lupre::http {

void refuseFraming(Response& response) {
  response.headers.set("X-Frame-Options", "DENY");
  response.headers.set("Content-Security-Policy", "frame-ancestors 'none'");
}

}  // namespace lupre::http
