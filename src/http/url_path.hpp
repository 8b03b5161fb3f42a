#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lupre::http {

// Decodes the %XX escapes of a URL path ("+" stays "+"); nullopt when an escape is malformed.
std::optional<std::string> unescapePath(std::string_view escaped);

// The default escaped form of a decoded path: letters, digits, "-._~" and "$&+,/:;=@" stay,
// every other byte becomes %XX with upper-case digits.
std::string escapePath(std::string_view path);

// The clean form of a request path: a leading "/" added, "." and ".." segments resolved,
// repeated slashes collapsed, and a trailing slash kept.
std::string cleanPath(std::string_view path);

// The length of a URL scheme at the start of `text` ("http" in "http://..."): a letter, then
// letters, digits, "+", "-" or ".", then a colon. 0 when there is none.
std::size_t schemeLength(std::string_view text);

// Writes every byte outside ASCII as %XX.
std::string escapeNonAscii(std::string_view text);

struct Target {
  std::string path;
  std::string rawPath;
  std::string rawQuery;
};

// Splits a request target (origin form "/p?q", absolute form "http://h/p?q", "*", or a CONNECT
// authority) into its decoded path, the escaped path when it differs from the default escaping,
// and the raw query. nullopt when the target is not a valid request URI.
std::optional<Target> parseTarget(std::string_view target, std::string_view method);

}  // namespace lupre::http
