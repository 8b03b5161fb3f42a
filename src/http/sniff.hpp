#pragma once

#include <string_view>

namespace http {

// The content type of `data` by the WHATWG MIME Sniffing algorithm, judged on at most its
// first 512 bytes; "application/octet-stream" when nothing matches.
std::string_view detectContentType(std::string_view data);

}  // namespace http
