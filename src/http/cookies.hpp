#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace lupre::http {

// The value of the first well-formed cookie called `name` among the request's Cookie fields,
// or nullopt when there is none (or the fields hold more than 3000 cookies).
std::optional<std::string> findCookie(const Request& request, std::string_view name);

}  // namespace lupre::http
