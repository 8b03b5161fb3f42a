#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace lupre::wake {

// A failure of the UDP socket layer: "<operation> udp <addresses>: <call>: <reason>", for
// example "dial udp 255.255.255.255:9: connect: network is unreachable". The reason is the
// innermost cause, the call wraps it, and the whole wraps the call.
base::Error makeSocketError(std::string_view operation, std::string_view addresses,
                            std::string_view call, const std::error_code& code);

}  // namespace lupre::wake
