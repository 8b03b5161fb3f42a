#pragma once

#include <optional>
#include <string>

namespace lupre::access {

// A new session token: 32 bytes from the cryptographic random source as 64 lower-case hex
// characters, high nibble first. nullopt when the random source fails; then no session may be
// made.
std::optional<std::string> generateSessionToken();

}  // namespace lupre::access
