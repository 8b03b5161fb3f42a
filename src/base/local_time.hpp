#pragma once

#include <ctime>

namespace lupre::base {

// The calendar time of `when` in the machine's time zone; safe to call from any thread.
std::tm localTime(std::time_t when);

}  // namespace lupre::base
