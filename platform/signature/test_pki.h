// A throw-away certificate authority for tests: keys, CA and signer
// certificates, CRLs and detached CMS signatures, made with OpenSSL at test
// time. Test code only.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::platform::signature::testing {

// Deleters for the shared pointers below, so that copies of an Identity share one key and
// certificate.
struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
using Key = std::shared_ptr<EVP_PKEY>;
using Cert = std::shared_ptr<X509>;

inline void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

// Takes ownership of the memory BIO: its bytes are copied out and the BIO is freed.
inline std::string BioText(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  std::string s(data, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

// One certificate with its key and, for a CA, the serials it revoked.
struct Identity {
  // A P-256 key made by NewKey.
  Key key;
  Cert cert;
  // Not owned: the issuing Identity must outlive this one.
  const Identity* issuer = nullptr;  // null for a root

  std::string CertPem() const {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert.get());
    return BioText(b);
  }
};

// Entries go into the subject in the order given.
struct Name {
  std::vector<std::pair<std::string, std::string>> entries;  // {"CN", "x"}, {"O", "y"}
};

struct CertOptions {
  bool ca = false;
  bool codeSigning = true;
  // Seconds from now; by default valid from one hour ago until one day ahead.
  long notBeforeSec = -3600;   // relative to now
  long notAfterSec = 86400;
  long serial = 0;             // 0: a fresh one
  std::string tlsServerName;   // non-empty: a TLS server certificate for this subjectAltName ("IP:127.0.0.1")
};

// Failure throws through Check instead of returning null.
inline Key NewKey() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  Check(k != nullptr, "key");
  return Key(k, KeyFree{});
}

inline void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The subject and issuer certificates let "hash" and "keyid:always" compute the key identifiers;
  // for a root both are the certificate itself.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  // X509_add_ext adds a copy of the extension, so the original is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

inline long NextSerial() {
  // Shared by every Issue call in the process, so fresh serials start at 1001 and never repeat.
  static long serial = 1000;
  return ++serial;
}

// A certificate for `name`, signed by `issuer` (self-signed when null).
inline Identity Issue(const Name& name, const Identity* issuer, CertOptions opt = {}) {
  Identity id;
  id.key = NewKey();
  id.issuer = issuer;
  X509* c = X509_new();
  id.cert = Cert(c, CertFree{});
  // Version value 2 means an X.509 v3 certificate, needed for the extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), opt.serial ? opt.serial : NextSerial());
  X509_gmtime_adj(X509_getm_notBefore(c), opt.notBeforeSec);
  X509_gmtime_adj(X509_getm_notAfter(c), opt.notAfterSec);
  X509_NAME* n = X509_get_subject_name(c);
  for (const auto& [field, value] : name.entries) {
    Check(X509_NAME_add_entry_by_txt(n, field.c_str(), MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
          "name");
  }
  // A root takes its own subject as issuer name, making it self-issued.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer->cert.get()) : n);
  X509_set_pubkey(c, id.key.get());
  // The public key must be set before the subject key identifier is hashed from it.
  X509* signer_cert = issuer ? issuer->cert.get() : c;
  AddExt(c, signer_cert, NID_subject_key_identifier, "hash");
  AddExt(c, signer_cert, NID_authority_key_identifier, "keyid:always");
  // Three profiles: a CA, a TLS server when tlsServerName is set, else a signer whose extended
  // usage is code signing or, with codeSigning false, mail protection.
  if (opt.ca) {
    AddExt(c, signer_cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(c, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
  } else if (!opt.tlsServerName.empty()) {
    AddExt(c, signer_cert, NID_basic_constraints, "CA:FALSE");
    AddExt(c, signer_cert, NID_key_usage, "critical,digitalSignature");
    AddExt(c, signer_cert, NID_ext_key_usage, "serverAuth");
    AddExt(c, signer_cert, NID_subject_alt_name, opt.tlsServerName.c_str());
  } else {
    AddExt(c, signer_cert, NID_basic_constraints, "CA:FALSE");
    AddExt(c, signer_cert, NID_key_usage, "critical,digitalSignature");
    AddExt(c, signer_cert, NID_ext_key_usage, opt.codeSigning ? "codeSigning" : "emailProtection");
  }
  // A root signs with its own key, any other certificate with its issuer's.
  Check(X509_sign(c, issuer ? issuer->key.get() : id.key.get(), EVP_sha256()) > 0, "sign certificate");
  return id;
}

inline Identity NewRoot(const std::string& cn) {
  CertOptions o;
  o.ca = true;
  // CN and O both carry `cn`, so two roots made with one name have equal subjects and differ only
  // in key.
  return Issue(Name{{{"CN", cn}, {"O", cn}}}, nullptr, o);
}

// A CRL of `ca` revoking `serials`; nextUpdateSec < 0 makes it expired.
inline std::string CrlPem(const Identity& ca, const std::vector<long>& serials, long nextUpdateSec = 86400) {
  X509_CRL* crl = X509_CRL_new();
  // Version value 1 means a v2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.cert.get()));
  // lastUpdate must precede nextUpdate: normally 60 seconds ago; for an expired CRL one hour
  // before nextUpdate, e.g. nextUpdateSec -60 gives lastUpdate 3660 seconds ago.
  ASN1_TIME* t = X509_gmtime_adj(nullptr, nextUpdateSec < 0 ? nextUpdateSec - 3600 : -60);
  X509_CRL_set1_lastUpdate(crl, t);
  // The set1 setters copy the time, so each temporary is freed.
  ASN1_TIME_free(t);
  t = X509_gmtime_adj(nullptr, nextUpdateSec);
  X509_CRL_set1_nextUpdate(crl, t);
  ASN1_TIME_free(t);
  for (long serial : serials) {
    X509_REVOKED* r = X509_REVOKED_new();
    ASN1_INTEGER* s = ASN1_INTEGER_new();
    ASN1_INTEGER_set(s, serial);
    X509_REVOKED_set_serialNumber(r, s);
    ASN1_INTEGER_free(s);
    ASN1_TIME* when = X509_gmtime_adj(nullptr, -120);
    X509_REVOKED_set_revocationDate(r, when);
    ASN1_TIME_free(when);
    // The CRL takes ownership of the revoked entry; the serial was copied into it, which is why
    // `s` was freed.
    X509_CRL_add0_revoked(crl, r);
  }
  // Entries are sorted by serial before signing, as the signature covers their encoding.
  X509_CRL_sort(crl);
  Check(X509_CRL_sign(crl, ca.key.get(), EVP_sha256()) > 0, "sign crl");
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(b, crl);
  X509_CRL_free(crl);
  return BioText(b);
}

inline long Serial(const Identity& id) { return ASN1_INTEGER_get(X509_get0_serialNumber(id.cert.get())); }

// A detached CMS signature (DER) of `content` by `signer`, carrying the
// signer's certificate and `extra` (intermediates).
inline std::string SignDetached(const Identity& signer, const std::string& content,
                                const std::vector<const Identity*>& extra = {}) {
  // The stack only borrows the certificates; sk_X509_free releases the stack alone.
  STACK_OF(X509)* chain = sk_X509_new_null();
  for (const Identity* e : extra) sk_X509_push(chain, e->cert.get());
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  CMS_ContentInfo* cms =
      CMS_sign(signer.cert.get(), signer.key.get(), chain, in, CMS_BINARY | CMS_DETACHED);
  Check(cms != nullptr, "cms sign");
  BIO* out = BIO_new(BIO_s_mem());
  i2d_CMS_bio(out, cms);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_free(chain);
  return BioText(out);
}

}  // namespace ostrel::platform::signature::testing
