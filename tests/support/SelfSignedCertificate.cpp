#include "support/SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Turns an OpenSSL free function into a stateless unique_ptr deleter, so Key and Cert take no
// storage beyond the pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are both this certificate, so the "hash" subject key identifier is computed
  // from its own public key.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  // The extension is freed on both paths; only the result of the add decides ok.
  const bool ok = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return ok;
}

bool WritePem(const QString& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
  if (!file) return false;
  // The file is closed even when the write failed. The result is true only when the PEM writer
  // returned 1 and fclose succeeded, so an error while flushing at close also counts as failure.
  const bool ok = write(file) == 1;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

TSelfSignedCertificate::TSelfSignedCertificate() {
  // Without a temporary folder there is nowhere to write, and fValid stays false.
  if (!fDir.isValid()) return;
  // An EC key: as good for a test as RSA and generated in no time.
  Key key(EVP_EC_gen("P-256"));
  Cert cert(X509_new());
  if (!key || !cert) return;
  // The version field counts from zero, so 2 means v3, the version that allows the extensions
  // added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from an hour before now until a day after, so a small clock
  // difference does not make it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject name, which makes the certificate self-issued.
  X509_set_issuer_name(cert.get(), name);
  // The || chain stops at the first extension that fails.
  if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1") ||
      !AddExtension(cert.get(), NID_subject_key_identifier, "hash"))
    return;
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return;
  // The && chain writes the certificate only after the key was written successfully.
  fValid = WritePem(KeyFile(), [&](FILE* f) {
             return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
           }) &&
           WritePem(CertificateFile(), [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
}
