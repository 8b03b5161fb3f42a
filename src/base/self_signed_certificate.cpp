/*
 * Makes an EC key and an X.509 certificate signed with that same key, and stores both as PEM
 * files. The certificate is built and signed in memory first, then both PEM texts are made, so a
 * failure in OpenSSL touches no file. The key file is written before the certificate file, and a
 * failure there ends the work. OpenSSL objects are held by smart pointers, so each early return
 * frees them.
 */
#include "base/self_signed_certificate.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string_view>

#include "base/file.hpp"
#include "base/os_error.hpp"

namespace lupre::base {

namespace {

// The free function is a template argument, not a stored pointer, so the deleter has no state and
// the smart pointers below need no room for it.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Memory = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;

// 71,280,000 seconds, which also fits a 32-bit long.
constexpr long validSeconds = 825L * 24 * 60 * 60;

// Reports the oldest queued error, usually the root cause, and clears the rest so that they cannot
// surface in a later, unrelated failure. With an empty queue the text is just the step, as in
// "certificate: sign".
Error openSslError(std::string_view step) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text = "certificate: " + std::string(step);
  if (code != 0) {
    text += ": ";
    text += ERR_reason_error_string(code) != nullptr ? ERR_reason_error_string(code) : "failed";
  }
  return Error(std::move(text));
}

// Builds the list in OpenSSL's configuration syntax: common name "host" and one further name
// "alias" give "DNS:host,DNS:alias", and each IP address follows as ",IP:" and its text.
std::string alternativeNames(const CertificateNames& names) {
  std::string list = "DNS:" + names.commonName;
  for (const std::string& name : names.dnsNames) {
    list += ",DNS:" + name;
  }
  for (const std::string& address : names.ipAddresses) {
    list += ",IP:" + address;
  }
  return list;
}

// The certificate is passed as both issuer and subject, since it signs itself. The key identifiers
// are computed from it, so its public key must be set before, and the subject's identifier added
// before the authority's, which copies it.
bool addExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  // X509_add_ext stores a copy, so the extension made here is still freed on return; -1 appends
  // it.
  return extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A random positive serial number of 127 bits, as RFC 5280 asks (at most 20 octets).
bool setRandomSerial(X509* certificate) {
  const Number serial(BN_new());
  return serial != nullptr &&
         BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

Result<Certificate> signedCertificate(const CertificateNames& names, EVP_PKEY* key) {
  Certificate certificate(X509_new());
  if (certificate == nullptr || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
      !setRandomSerial(certificate.get()) ||
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds) == nullptr ||
      X509_set_pubkey(certificate.get(), key) != 1) {
    return openSslError("make");
  }
  // This name belongs to the certificate and is edited in place. The issuer receives a copy, so
  // the common name has to be added first.
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(names.commonName.c_str()),
                                 -1, -1, 0) != 1 ||
      X509_set_issuer_name(certificate.get(), subject) != 1) {
    return openSslError("name");
  }
  // What `openssl req -x509` gives (the Debian package's certificate): a certificate that is
  // its own issuer, which clients can take as the trust anchor of its one-link chain.
  if (!addExtension(certificate.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(certificate.get(), NID_authority_key_identifier, "keyid:always") ||
      !addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(certificate.get(), NID_subject_alt_name, alternativeNames(names))) {
    return openSslError("extensions");
  }
  // Signing comes last because the signature covers all fields and extensions set above. It
  // returns the signature's size, hence 0 for failure.
  if (X509_sign(certificate.get(), key, EVP_sha256()) == 0) {
    return openSslError("sign");
  }
  return certificate;
}

// The bytes stay the BIO's and have no terminating zero, so they are copied by length.
std::string contentOf(BIO* memory) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(memory, &data);
  return {data, static_cast<std::size_t>(size)};
}

// Writes beside `path`, then renames into it.
Status writeInPlace(const std::string& path, std::string_view content, bool isPrivate) {
  // In the same directory, so the rename stays within one file system.
  const std::string temporary = path + ".tmp";
  FileResult<File> made = isPrivate ? File::createPrivate(temporary) : File::create(temporary);
  if (!made.ok()) {
    return pathError("open", temporary, made.error().value());
  }
  File file = std::move(made).value();
  FileResult<void> done = writeAll(file.native(), content);
  if (done.ok()) {
    done = file.sync();
  }
  if (done.ok()) {
    // Closed explicitly, as the destructor would swallow an error, and before the rename, so that
    // only a fully stored file takes the final name.
    done = file.close();
  }
  if (done.ok()) {
    done = renameFile(temporary, path);
  }
  if (!done.ok()) {
    // `done` already holds the first error, so a failed removal cannot hide it.
    static_cast<void>(removeFile(temporary));
    return pathError("write", path, done.error().value());
  }
  return {};
}

}  // namespace

Status makeSelfSignedCertificate(const CertificateNames& names, const std::string& certificateFile,
                                 const std::string& keyFile) {
  const Key key(EVP_EC_gen("P-256"));
  if (key == nullptr) {
    return openSslError("make the key");
  }
  Result<Certificate> certificate = signedCertificate(names, key.get());
  if (!certificate.ok()) {
    return std::move(certificate).error();
  }
  const Memory keyText(BIO_new(BIO_s_secmem()));  // cleansed when freed
  const Memory certificateText(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the key is written as unencrypted PEM and the file's mode is what
  // restricts access to it.
  if (keyText == nullptr || certificateText == nullptr ||
      PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1 ||
      PEM_write_bio_X509(certificateText.get(), certificate.value().get()) != 1) {
    return openSslError("write");
  }
  // This copy lives in ordinary memory, outside the cleansed BIO, so it is wiped right after the
  // write, before the result is looked at.
  std::string keyPem = contentOf(keyText.get());
  Status written = writeInPlace(keyFile, keyPem, true);
  OPENSSL_cleanse(keyPem.data(), keyPem.size());
  if (!written.ok()) {
    return written;
  }
  return writeInPlace(certificateFile, contentOf(certificateText.get()), false);
}

}  // namespace lupre::base
