#pragma once

#include "http/response.hpp"

namespace http {

// Answers with an HTML page that links every entry of the open directory `directoryFd`,
// sorted by name bytes, a "/" behind each sub-directory; "500 Internal Server Error" (500)
// when it cannot be read. The descriptor stays open and owned by the caller.
void writeDirectoryListing(Response& response, int directoryFd);

}  // namespace http
