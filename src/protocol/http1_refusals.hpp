#pragma once

#include <boost/system/error_code.hpp>
#include <optional>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::protocol {

// The answer to an HTTP/1.x request that is not read any further: its status and a plain-text
// line naming it; the connection closes after it.
http::Response plainRefusal(int status, std::string_view detail = {});

// Whether a parse error is a request that breaks HTTP/1.x syntax (as opposed to one that is
// not complete yet).
bool isSyntaxError(const boost::system::error_code& code);

// Why a request whose head parsed (HTTP/1.`version`, its body `chunked` or not) must still be
// refused, if it must.
std::optional<http::Response> refusalOfHead(const http::Request& request, unsigned version,
                                            bool chunked);

}  // namespace lupre::protocol
