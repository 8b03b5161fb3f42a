#include "base/environment.hpp"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace lupre::base {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

// Both change the environment, which glibc does not guard: the service calls them only at
// start-up, before its first thread, and tests on their main thread.
void eraseEnvironmentValue(const char* name) {
  if (char* value = std::getenv(name)) {
    OPENSSL_cleanse(value, std::strlen(value));
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
}

void setEnvironmentValue(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace lupre::base
