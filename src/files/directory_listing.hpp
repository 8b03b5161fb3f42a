#pragma once

#include "base/file.hpp"
#include "http/response.hpp"

namespace lupre::files {

// Answers with an HTML page that links every entry of the open directory, sorted by name
// bytes, a "/" behind each sub-directory; "500 Internal Server Error" (500) when it cannot be
// read.
void writeDirectoryListing(http::Response& response, const base::File& directory);

}  // namespace lupre::files
