#include "access/session_token.hpp"

#include "text/random_hex.hpp"

std::optional<std::string> generateSessionToken() {
  return text::randomHex(32);
}
