#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lupre::text {

// `byteCount` bytes from the system's cryptographic random source as lower-case hexadecimal
// digits, or nullopt when the source cannot deliver them.
std::optional<std::string> randomHex(std::size_t byteCount);

}  // namespace lupre::text
