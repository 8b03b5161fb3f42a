/*
 * Draws session tokens as random hex text, handing a failure through unchanged.
 */
#include "access/session_token.hpp"

#include "text/random_hex.hpp"

namespace lupre::access {

std::optional<std::string> generateSessionToken() {
  return text::randomHex(32);
}

}  // namespace lupre::access
