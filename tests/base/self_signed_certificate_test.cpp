#include "base/self_signed_certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Memory = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

class SelfSignedCertificate : public ::testing::Test {
 protected:
  void make() {
    const base::Status made =
        base::makeSelfSignedCertificate({"host", {"host.local", "localhost"}, {"127.0.0.1", "::1"}},
                                        certificateFile.string(), keyFile.string());
    ASSERT_TRUE(made.ok()) << made.error().text();
    // BIO_new_mem_buf reads the text in place: it lives as long as the loads below.
    const std::string certificateText = readFile(certificateFile);
    const std::string keyText = readFile(keyFile);
    Memory certificateMemory(
        BIO_new_mem_buf(certificateText.data(), static_cast<int>(certificateText.size())));
    Memory keyMemory(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
    certificate.reset(PEM_read_bio_X509(certificateMemory.get(), nullptr, nullptr, nullptr));
    key.reset(PEM_read_bio_PrivateKey(keyMemory.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(certificate, nullptr);
    ASSERT_NE(key, nullptr);
  }

  TempDir work;
  const fs::path certificateFile = work / "server-cert.pem";
  const fs::path keyFile = work / "server-key.pem";
  Certificate certificate;
  Key key;
};

TEST_F(SelfSignedCertificate, NamesTheHostAndLocalhostWithANewP256Key) {
  make();
  for (const std::string name : {"host", "host.local", "localhost"}) {
    EXPECT_EQ(X509_check_host(certificate.get(), name.c_str(), name.size(), 0, nullptr), 1) << name;
  }
  EXPECT_NE(X509_check_host(certificate.get(), "other", 5, 0, nullptr), 1);
  for (const char* address : {"127.0.0.1", "::1"}) {
    EXPECT_EQ(X509_check_ip_asc(certificate.get(), address, 0), 1) << address;
  }
  char commonName[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, commonName,
                            sizeof commonName);
  EXPECT_STREQ(commonName, "host");
  EXPECT_EQ(X509_check_issued(certificate.get(), certificate.get()), X509_V_OK);
  EXPECT_EQ(X509_check_purpose(certificate.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_EC);
  char group[32] = {};
  ASSERT_EQ(EVP_PKEY_get_group_name(key.get(), group, sizeof group, nullptr), 1);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
}

TEST_F(SelfSignedCertificate, AClientThatTrustsItVerifiesItForLocalhost) {
  make();
  std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>> trusted(X509_STORE_new());
  ASSERT_EQ(X509_STORE_add_cert(trusted.get(), certificate.get()), 1);
  std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>> check(
      X509_STORE_CTX_new());
  ASSERT_EQ(X509_STORE_CTX_init(check.get(), trusted.get(), certificate.get(), nullptr), 1);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(check.get());
  X509_VERIFY_PARAM_set1_host(parameters, "localhost", 0);
  X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
  EXPECT_EQ(X509_verify_cert(check.get()), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(check.get()));
}

TEST_F(SelfSignedCertificate, HoldsFor825DaysFromNow) {
  make();
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()),
                           X509_get0_notAfter(certificate.get())),
            1);
  EXPECT_EQ(days, 825);
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(X509_cmp_current_time(X509_get0_notBefore(certificate.get())), -1);
  EXPECT_FALSE(fs::exists(certificateFile.string() + ".tmp"));
  EXPECT_FALSE(fs::exists(keyFile.string() + ".tmp"));
}

TEST_F(SelfSignedCertificate, EachMakingHasItsOwnKeyAndSerialNumber) {
  make();
  const Certificate first(X509_dup(certificate.get()));
  make();
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.get()),
                             X509_get0_serialNumber(certificate.get())),
            0);
  EXPECT_NE(X509_check_private_key(first.get(), key.get()), 1);
}

TEST(SelfSignedCertificateFailure, AFolderThatIsNotThereIsAnErrorAndLeavesNothing) {
  const TempDir work;
  const base::Status made =
      base::makeSelfSignedCertificate({"host", {}, {}}, (work / "missing" / "cert.pem").string(),
                                      (work / "missing" / "key.pem").string());
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().text().find("key.pem.tmp"), std::string::npos) << made.error().text();
}

}  // namespace
