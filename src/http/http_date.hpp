#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lupre::http {

// The HTTP date of `when`, in UTC: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string formatHttpDate(std::time_t when);

// Reads an HTTP date in any of the three forms clients send: IMF-fixdate
// ("Mon, 02 Jan 2006 15:04:05 GMT"), RFC 850 ("Monday, 02-Jan-06 15:04:05 GMT") and asctime
// ("Mon Jan  2 15:04:05 2006"). nullopt when the text is none of them or names no real day.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace lupre::http
