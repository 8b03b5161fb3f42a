#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lupre::access {

// bcrypt reads at most this many bytes of a password; anything after them is ignored.
inline constexpr std::size_t maxPasswordBytes = 72;

// The bcrypt hash ("$2b$", cost 10, a fresh random salt) of `password`, or why none can be
// made: the password is empty, or longer than the maxPasswordBytes that bcrypt reads. The error
// names LUPRE_PASSWORD, never its value.
base::Result<std::string> hashPassword(std::string_view password);

// The bcrypt comparison: true when bcrypt of the password's first maxPasswordBytes, with the
// cost and salt recorded in `hash`, gives `hash` itself. Longer passwords are not refused; the
// rest is ignored, as bcrypt does. Anything that is not a bcrypt hash (the empty text included)
// matches no password. Costs one full bcrypt run, tens of milliseconds of CPU: call it outside
// every lock, and never on a thread that serves connections.
bool matchesPasswordHash(std::string_view password, std::string_view hash);

}  // namespace lupre::access
