#pragma once

#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::http {

// The reason phrase of a status code ("See Other"), or the empty text for an unknown one.
std::string_view statusText(int status);

// The plain-text error answer: `status`; "Content-Type" "text/plain; charset=utf-8" and
// "X-Content-Type-Options" "nosniff"; an earlier "Content-Length" removed, other fields kept;
// the body is `message` and a line feed.
void error(Response& response, std::string_view message, int status);

// The redirect answer: "Location" with `location` (a relative one made absolute against the
// request path, cleaned, bytes outside ASCII escaped); for GET and HEAD without an earlier
// "Content-Type" the type becomes "text/html; charset=utf-8", and for GET only a short anchor
// body links to the target.
void redirect(Response& response, const Request& request, std::string_view location, int status);

// `location` followed by "?" and the request's raw query when it has one, so that a redirect
// to a tidied path keeps what was asked.
std::string withRequestQuery(std::string location, const Request& request);

}  // namespace lupre::http
