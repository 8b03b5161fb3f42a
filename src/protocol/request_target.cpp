#include "protocol/request_target.hpp"

#include <optional>

#include "http/url_path.hpp"

namespace lupre::protocol {

bool applyTarget(http::Request& request) {
  std::optional<http::Target> target = http::parseTarget(request.target, request.method);
  if (!target) {
    return false;
  }
  request.path = std::move(target->path);
  request.rawPath = std::move(target->rawPath);
  request.rawQuery = std::move(target->rawQuery);
  return true;
}

}  // namespace lupre::protocol
