/*
 * Prefers the path as sent when it is valid and decodes to `path`; otherwise `path` is escaped
 * afresh, except "*".
 */
#include "http/request.hpp"

#include "http/url_path.hpp"

namespace http {

std::string Request::escapedPath() const {
  if (!rawPath.empty() && isValidEscapedPath(rawPath)) {
    if (const auto decoded = unescapePath(rawPath); decoded && *decoded == path) {
      return rawPath;
    }
  }
  if (path == "*") {
    return path;
  }
  return escapePath(path);
}

}  // namespace http
