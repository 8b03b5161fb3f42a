#pragma once

#include "http/response.hpp"

namespace lupre::http {

// Forbids every page, the service's own included, to show this answer in a frame:
// "X-Frame-Options: DENY" for older browsers, "Content-Security-Policy: frame-ancestors 'none'"
// for current ones. A page with buttons that change or wake machines, framed unseen under
// another page, could otherwise be pressed by a click meant for that page.
void refuseFraming(Response& response);

}  // namespace lupre::http
