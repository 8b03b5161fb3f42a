#include "base/local_time.hpp"

namespace lupre::base {

std::tm localTime(std::time_t when) {
  std::tm local{};
  // The C runtime's thread-safe form takes its arguments the other way round.
  localtime_s(&local, &when);
  return local;
}

}  // namespace lupre::base
