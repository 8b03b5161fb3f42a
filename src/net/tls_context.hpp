#pragma once

#include <boost/asio/ssl/context.hpp>
#include <string>

#include "base/result.hpp"

namespace http {

// A server TLS context: the PEM certificate chain and private key, TLS 1.2 and 1.3 with the
// library's default cipher suites, no client certificate, and ALPN choosing "h2" before
// "http/1.1". Loads the files, or says why it cannot.
Result<boost::asio::ssl::context> makeTlsContext(const std::string& certificateFile,
                                                 const std::string& privateKeyFile);

// The protocol ALPN settled on for a finished handshake ("h2", "http/1.1" or empty).
std::string negotiatedProtocol(const SSL* ssl);

// OpenSSL's description of the error behind `code`, for log lines.
std::string describeTlsError(const boost::system::error_code& code);

}  // namespace http
