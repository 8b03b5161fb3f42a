#pragma once

#include <string>
#include <string_view>

// A copy of `text` with the ASCII capitals lowered; every other byte stays as it is.
std::string toLowerAscii(std::string_view text);
