/*
 * Converts through localtime_r, which fills the caller's struct, not shared storage.
 */
#include "base/local_time.hpp"

namespace lupre::base {

std::tm localTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace lupre::base
