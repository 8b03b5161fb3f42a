#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.hpp"

namespace lupre::http {

// The fields of a request's URL-encoded form: those of the body (POST, PUT and PATCH with the
// media type application/x-www-form-urlencoded) first, then those of the query string.
struct Form {
  std::vector<std::pair<std::string, std::string>> fields;
  // Why the form could not be read completely; the fields that could be read are still there.
  std::optional<std::string> error;

  // The first value of the field, or the empty text when it is absent.
  std::string_view value(std::string_view name) const;
};

Form readForm(const Request& request);

}  // namespace lupre::http
