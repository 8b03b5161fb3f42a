#include "net/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/os_error.hpp"

namespace http {

namespace {

// ALPN wire format: each protocol name preceded by its length.
constexpr unsigned char serverProtocols[] = {2,   'h', '2', 8,   'h', 't',
                                             't', 'p', '/', '1', '.', '1'};

int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength,
                   const unsigned char* offered, unsigned int offeredLength, void*) {
  unsigned char* chosen = nullptr;
  const int result = SSL_select_next_proto(&chosen, outLength, serverProtocols,
                                           sizeof(serverProtocols), offered, offeredLength);
  if (result != OPENSSL_NPN_NEGOTIATED) {
    // No protocol in common: go on without ALPN, which means HTTP/1.1.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

Result<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return pathError("open", path, errno);
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    return pathError("read", path, errno);
  }
  return content.str();
}

std::string lastOpenSslError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown error";
}

}  // namespace

Result<boost::asio::ssl::context> makeTlsContext(const std::string& certificateFile,
                                                 const std::string& privateKeyFile) {
  const Result<std::string> certificate = readWholeFile(certificateFile);
  if (!certificate.ok()) {
    return certificate.error();
  }
  const Result<std::string> key = readWholeFile(privateKeyFile);
  if (!key.ok()) {
    return key.error();
  }
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
  SSL_CTX* native = context.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  // A peer that just closes the connection has ended it; no close_notify is needed for that.
  SSL_CTX_set_options(
      native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);

  boost::system::error_code code;
  context.use_certificate_chain(boost::asio::buffer(certificate.value()), code);
  if (code) {
    return Error("tls: cannot load certificate " + certificateFile + ": " + lastOpenSslError());
  }
  context.use_private_key(boost::asio::buffer(key.value()), boost::asio::ssl::context::pem, code);
  if (code) {
    return Error("tls: cannot load private key " + privateKeyFile + ": " + lastOpenSslError());
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    return Error("tls: private key does not match public key");
  }
  SSL_CTX_set_alpn_select_cb(native, selectProtocol, nullptr);
  return context;
}

std::string negotiatedProtocol(const SSL* ssl) {
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  return protocol ? std::string(reinterpret_cast<const char*>(protocol), length) : std::string();
}

std::string describeTlsError(const boost::system::error_code& code) {
  if (code == boost::asio::error::eof) {
    return "EOF";
  }
  if (code.category() == boost::asio::error::get_ssl_category()) {
    const char* reason = ERR_reason_error_string(static_cast<unsigned long>(code.value()));
    if (reason != nullptr) {
      return reason;
    }
  }
  return code.message();
}

}  // namespace http
