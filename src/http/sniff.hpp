#pragma once

#include <cstddef>
#include <string_view>

namespace lupre::http {

// How much of a body the sniffing rules look at: the WHATWG algorithm's resource header, so a
// caller that reads a file for its type reads no more than this.
inline constexpr std::size_t sniffLength = 512;

// The content type of `data` by the WHATWG MIME Sniffing algorithm, judged on at most its
// first sniffLength bytes; "application/octet-stream" when nothing matches.
std::string_view detectContentType(std::string_view data);

}  // namespace lupre::http
