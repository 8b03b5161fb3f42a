// Path cleaning and escaping, and the target parser (the first line is the method, the rest the
// target). A clean path is absolute, has no dot segment or empty segment and is its own clean
// form; the default escaping decodes back to the path.
#include "http/url_path.hpp"

#include "support/input.hpp"

using namespace lupre;

namespace {

bool isClean(std::string_view path) {
  return path.starts_with('/') && path.find("//") == std::string_view::npos &&
         path.find("/./") == std::string_view::npos &&
         path.find("/../") == std::string_view::npos && !path.ends_with("/.") &&
         !path.ends_with("/..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytesOf(data, size);
  const std::string clean = http::cleanPath(input);
  fuzz::require(isClean(clean), "cleaned path not clean");
  fuzz::require(http::cleanPath(clean) == clean, "cleaning a clean path changes it");
  fuzz::require(http::unescapePath(http::escapePath(input)) == input,
                "escaped path does not decode back");
  for (const char c : http::escapeNonAscii(input)) {
    fuzz::require(static_cast<unsigned char>(c) < 0x80, "non-ASCII byte left");
  }
  const auto lines = fuzz::splitLines(input, 2);
  if (const std::optional<http::Target> target = http::parseTarget(lines[1], lines[0])) {
    fuzz::require(target->rawPath.empty() || http::unescapePath(target->rawPath) == target->path,
                  "raw path does not decode to the path");
  }
  return 0;
}
