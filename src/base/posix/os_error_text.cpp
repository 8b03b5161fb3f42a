#include <cstring>

#include "base/os_error.hpp"

namespace lupre::base {

std::string describeErrno(int number) {
  // strerrordesc_np, unlike strerror, is safe to call from any thread.
  const char* description = strerrordesc_np(number);
  if (description == nullptr) {
    return "errno " + std::to_string(number);
  }
  return lowerFirstLetter(description);
}

std::string describeSystemError(const std::error_code& code) {
  // Both categories hold errno values here.
  return describeErrno(code.value());
}

}  // namespace lupre::base
