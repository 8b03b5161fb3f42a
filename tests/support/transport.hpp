#pragma once

#include <ostream>

namespace testing_support {

// How a parameterised test reaches the running service.
struct Transport {
  const char* name;
  bool tls;
  bool http2;  // offered alone by ALPN, so only over TLS
};

// Names the case by its transport in the test's output.
inline void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

}  // namespace testing_support
