#pragma once

#include <string_view>

// The bcrypt comparison: true when bcrypt of the password's first 72 bytes, with the cost and
// salt recorded in `hash`, gives `hash` itself. Longer passwords are not refused; the rest is
// ignored, as bcrypt does. Anything that is not a bcrypt hash (the empty text included) matches
// no password. Costs one full bcrypt run; call it outside every lock.
bool matchesPasswordHash(std::string_view password, std::string_view hash);
