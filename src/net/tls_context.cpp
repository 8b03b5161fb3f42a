#include "net/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include "base/file.hpp"
#include "base/limited_log.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"

namespace lupre::net {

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

// Through base/, which takes the path as UTF-8 on every system (a std::ifstream would read it
// in the ANSI code page on Windows).
base::Result<std::string> readWholeFile(const std::string& path) {
  base::FileResult<base::File> file = base::File::openForReading(path);
  if (!file.ok()) {
    return base::pathError("open", path, file.error().value());
  }
  base::FileResult<std::string> content = base::readToEnd(file.value().native());
  if (!content.ok()) {
    return base::pathError("read", path, content.error().value());
  }
  return std::move(content).value();
}

std::string lastOpenSslError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown error";
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

Bio readOnlyBio(const std::string& text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The next certificate of a PEM text, made in `library`; nullptr at the end or on an error.
X509* readCertificate(BIO* bio, OSSL_LIB_CTX* library, bool withTrust) {
  X509* certificate = X509_new_ex(library, nullptr);
  if (certificate == nullptr) {
    return nullptr;
  }
  X509* read = withTrust ? PEM_read_bio_X509_AUX(bio, &certificate, nullptr, nullptr)
                         : PEM_read_bio_X509(bio, &certificate, nullptr, nullptr);
  if (read == nullptr) {
    X509_free(certificate);
  }
  return read;
}

// The first certificate is the server's own, the rest its chain, sent as they stand.
bool useCertificateChain(SSL_CTX* context, OSSL_LIB_CTX* library, const std::string& pem) {
  const Bio bio = readOnlyBio(pem);
  X509* own = bio ? readCertificate(bio.get(), library, true) : nullptr;
  if (own == nullptr) {
    return false;
  }
  const int used = SSL_CTX_use_certificate(context, own);
  X509_free(own);
  if (used != 1) {
    return false;
  }
  while (X509* next = readCertificate(bio.get(), library, false)) {
    if (SSL_CTX_add_extra_chain_cert(context, next) != 1) {
      X509_free(next);
      return false;
    }
  }
  const unsigned long last = ERR_peek_last_error();
  if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
    ERR_clear_error();  // the end of the text
    return true;
  }
  return last == 0;
}

bool usePrivateKey(SSL_CTX* context, OSSL_LIB_CTX* library, const std::string& pem) {
  const Bio bio = readOnlyBio(pem);
  EVP_PKEY* key =
      bio ? PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, nullptr, nullptr, library, nullptr)
          : nullptr;
  const bool used = key != nullptr && SSL_CTX_use_PrivateKey(context, key) == 1;
  EVP_PKEY_free(key);
  return used;
}

}  // namespace

struct TlsContexts::Loop {
  struct LibraryFree {
    void operator()(OSSL_LIB_CTX* library) const { OSSL_LIB_CTX_free(library); }
  };
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  // The library context first, so that it outlives what is made in it; the sealer before the
  // TLS context, which calls it.
  std::unique_ptr<OSSL_LIB_CTX, LibraryFree> library;
  std::unique_ptr<TicketSealer> sealer;
  std::unique_ptr<SSL_CTX, ContextFree> context;
};

base::Result<std::unique_ptr<TlsContexts::Loop>> TlsContexts::makeLoop() const {
  auto made = std::make_unique<Loop>();
  made->library.reset(OSSL_LIB_CTX_new());
  if (made->library) {
    made->context.reset(SSL_CTX_new_ex(made->library.get(), nullptr, TLS_server_method()));
  }
  SSL_CTX* native = made->context.get();
  if (native == nullptr) {
    return base::Error("tls: cannot make a context: " + lastOpenSslError());
  }
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  // A peer that just closes the connection has ended it; no close_notify is needed for that.
  SSL_CTX_set_options(
      native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  // The chain is sent as the file gives it. Without NO_AUTO_CHAIN a file holding just the
  // server's certificate has OpenSSL build a chain from its (empty) store at every handshake,
  // a certificate verification that only ever finds the same certificate again.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_NO_AUTO_CHAIN);
  SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
  // Each read takes what the socket holds, not a record's header and then its body: half the
  // reads in a handshake, and several HTTP/2 frames' records in one. A read always asks
  // OpenSSL first, so records read ahead are never left waiting for the socket.
  SSL_CTX_set_read_ahead(native, 1);
  if (!useCertificateChain(native, made->library.get(), certificate_)) {
    return base::Error("tls: cannot load certificate " + certificateFile_ + ": " +
                       lastOpenSslError());
  }
  if (!usePrivateKey(native, made->library.get(), key_)) {
    return base::Error("tls: cannot load private key " + privateKeyFile_ + ": " +
                       lastOpenSslError());
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    return base::Error("tls: private key does not match public key");
  }
  SSL_CTX_set_alpn_select_cb(native, selectProtocol, nullptr);
  // Sessions resume by ticket only, sealed with the keys all loops share. A session id would
  // name an entry in this loop's own cache, which a reconnection landing on another loop could
  // not find; without a cache the server sends no id, and TLS 1.2 clients offer the ticket.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_timeout(native, static_cast<long>(TicketKeys::ticketLifetime.count()));
  // A TLS 1.3 client resumes with its newest ticket; more than one per handshake only costs.
  SSL_CTX_set_num_tickets(native, 1);
  base::Result<std::unique_ptr<TicketSealer>> sealer =
      TicketSealer::attach(native, made->library.get(), *tickets_);
  if (!sealer.ok()) {
    return std::move(sealer).error();
  }
  made->sealer = std::move(sealer).value();
  return made;
}

base::Result<TlsContexts> TlsContexts::load(const std::string& certificateFile,
                                            const std::string& privateKeyFile, std::size_t loops) {
  base::Result<std::string> certificate = readWholeFile(certificateFile);
  if (!certificate.ok()) {
    return certificate.error();
  }
  base::Result<std::string> key = readWholeFile(privateKeyFile);
  if (!key.ok()) {
    return key.error();
  }
  base::Result<std::unique_ptr<TicketKeys>> tickets = TicketKeys::make();
  if (!tickets.ok()) {
    return std::move(tickets).error();
  }
  TlsContexts contexts;
  contexts.tickets_ = std::move(tickets).value();
  contexts.certificateFile_ = certificateFile;
  contexts.certificate_ = std::move(certificate).value();
  contexts.privateKeyFile_ = privateKeyFile;
  contexts.key_ = std::move(key).value();
  contexts.loops_.resize(loops > 0 ? loops : 1);
  base::Result<std::unique_ptr<Loop>> first = contexts.makeLoop();
  if (!first.ok()) {
    return std::move(first).error();
  }
  contexts.loops_.front() = std::move(first).value();
  return contexts;
}

TlsContexts::TlsContexts() = default;

TlsContexts::TlsContexts(TlsContexts&&) noexcept = default;
TlsContexts& TlsContexts::operator=(TlsContexts&&) noexcept = default;

TlsContexts::~TlsContexts() {
  OPENSSL_cleanse(key_.data(), key_.size());
}

SSL_CTX* TlsContexts::forLoop(std::size_t loop) {
  std::unique_ptr<Loop>& slot = loops_[loop % loops_.size()];
  if (!slot) {
    base::Result<std::unique_ptr<Loop>> made = makeLoop();
    if (!made.ok()) {
      // Tried again on each new connection of this loop: one line a minute at most.
      static base::LimitedLog failures;
      failures.write("http: " + made.error().text());
      return nullptr;
    }
    slot = std::move(made).value();
  }
  return slot->context.get();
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

}  // namespace lupre::net
