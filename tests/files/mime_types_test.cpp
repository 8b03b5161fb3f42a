/*
 * Checks how files::typeByExtension maps a file extension to a media type, with a table of
 * extensions and the exact text expected back. The second test depends on the type list installed
 * on the machine, so it can fail where that list differs.
 */
#include "files/mime_types.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace {

TEST(TypeByExtension, PrefersTheBuiltInTableThenTheSystemList) {
  // Unknown extensions give empty text, not a fallback type. A bare "css" counts as unknown
  // because the leading dot is part of the key.
  const std::pair<const char*, const char*> cases[] = {
      {".css", "text/css; charset=utf-8"},
      {".CSS", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".HtM", "text/html; charset=utf-8"},
      {".json", "application/json"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".wasm", "application/wasm"},
      {".avif", "image/avif"},
      {"", ""},
      {".", ""},
      {"css", ""},
      {".no-such-extension", ""},
  };
  for (const auto& [extension, type] : cases) {
    EXPECT_EQ(files::typeByExtension(extension), type) << extension;
  }
}

TEST(TypeByExtension, GivesSystemTextTypesACharset) {
  // Debian's list names text/csv for ".csv" and application/gzip for ".gz".
  EXPECT_EQ(files::typeByExtension(".csv"), "text/csv; charset=utf-8");
  EXPECT_EQ(files::typeByExtension(".gz"), "application/gzip");
}

}  // namespace
