#pragma once

#include <span>

namespace lupre::base {

// Fills `bytes` from the operating system's cryptographic random source; false when the source
// cannot deliver them. The system's own source keeps a service that speaks plain HTTP from
// starting a TLS library's generator it would use for nothing else.
bool fillRandom(std::span<unsigned char> bytes);

}  // namespace lupre::base
