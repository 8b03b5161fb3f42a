/*
 * Fills a request's path fields from its target, parsed with regard to the method.
 */
#include "wire/request_target.hpp"

#include <optional>

#include "http/url_path.hpp"

namespace http {

bool applyTarget(Request& request) {
  std::optional<Target> target = parseTarget(request.target, request.method);
  if (!target) {
    // None of the three fields has been assigned yet.
    return false;
  }
  request.path = std::move(target->path);
  request.rawPath = std::move(target->rawPath);
  request.rawQuery = std::move(target->rawQuery);
  return true;
}

}  // namespace http
