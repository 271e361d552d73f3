/*
 * Verifies a detached CMS signature over a file against a PEM trust store and describes the
 * signing certificate. StoreVerifier::Verify reads the signature, loads the store, parses the CMS
 * and checks the digest with signer verification off, then checks the first signer's chain itself
 * so each chain error maps to its own trust code; Describe builds the result. Failures come back
 * as a TrustErr with a numeric code or as a RejectionErr with a reason.
 */
#include "platform/signature/signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>  // before cms.h, which declares its PEM readers only then
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <memory>

namespace ostrel::platform::signature {
namespace {

// A detached signature with its chain is a few KiB; anything near this is not one.
constexpr size_t kMaxSignature = 1024 * 1024;

// Lets unique_ptr call an OpenSSL free function directly.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// CMS_get1_certs hands out references freed with their stack, while the certificates from
// CMS_get0_signers stay owned by the CMS, so only that stack is freed.
void FreeCerts(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using CertsPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCerts>>;
void FreeCertList(STACK_OF(X509) * s) { sk_X509_free(s); }
using CertListPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertList>>;

// The text of OpenSSL's last queued error, and the queue cleared.
std::string OpenSslError() {
  const unsigned long e = ERR_peek_last_error();
  std::string text = e ? ERR_reason_error_string(e) ? ERR_reason_error_string(e) : "unknown error" : "unknown error";
  ERR_clear_error();
  return text;
}

// Reads a small file whole; the size limit keeps a hostile file from
// filling memory.
Result<std::string> ReadSmall(const std::string& path, size_t limit, bool& missing) {
  missing = false;
  // O_NONBLOCK keeps the open from waiting on a FIFO; missing is set only for ENOENT, so the
  // caller can tell an absent file from other errors.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    missing = errno == ENOENT;
    return Fail(ErrnoErr("open " + path, errno));
  }
  std::string data;
  char buf[16 * 1024];
  Status st;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // Interrupted reads are retried; reading stops once the total passes limit, so at most limit
    // plus one buffer is held.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      st = Fail(ErrnoErr("read " + path, errno));
      break;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > limit) {
      st = Fail(Errf("{}: larger than {} bytes", path, limit));
      break;
    }
  }
  ::close(fd);
  if (!st) return Fail(st.error());
  return data;
}

// The trust store, refused unless only an administrator could have written it.
Result<StorePtr> LoadStore(const std::string& path) {
  // Same owner and mode rules as the registry key, checked on the descriptor but with no size
  // limit; the store is then loaded again by path, certificates and any CRLs it holds.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoErr("trust store " + path, errno));
  struct stat st {};
  const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & 022) == 0;
  ::close(fd);
  if (!trusted) return Fail(Errf("trust store {}: untrusted owner or mode", path));
  StorePtr store(X509_STORE_new());
  if (!store) return Fail("trust store: out of memory");
  if (X509_STORE_load_file(store.get(), path.c_str()) != 1) {
    return Fail(Errf("trust store {}: {}", path, OpenSslError()));
  }
  return store;
}

Result<CmsPtr> ParseSignature(const std::string& der) {
  // DER is tried first; the PEM attempt needs a fresh BIO since the DER read consumed the first,
  // and errors from the failed attempt are cleared before the type check.
  BioPtr in(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
  if (!cms) {
    BioPtr pem(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
    cms.reset(PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr));
  }
  ERR_clear_error();
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    return Fail(TrustErr(trust::BadEncoding, "signature is not CMS signed data"));
  }
  return cms;
}

// Example: a certificate past its notAfter gives X509_V_ERR_CERT_HAS_EXPIRED and so
// trust::Expired; any unlisted error becomes SubjectNotTrusted.
uint32_t CodeOfChainError(int e) {
  switch (e) {
    case X509_V_ERR_CERT_REVOKED:
      return trust::Revoked;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
      return trust::NoRevocationCheck;
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
      return trust::RevocationOffline;
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
      return trust::RevocationFailure;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return trust::Expired;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return trust::UntrustedRoot;
    case X509_V_ERR_INVALID_PURPOSE:
      return trust::WrongUsage;
    default:
      return trust::SubjectNotTrusted;
  }
}

// Revocation covers the chain but not its root: a missing CRL for the
// self-signed anchor itself is no fault.
int SkipRootCrl(int ok, X509_STORE_CTX* ctx) {
  // Example: for leaf, intermediate and root, sk_X509_num is 3 and the root sits at depth 2; only
  // there, and only for a self-signed certificate, does ok become 1, so a missing CRL lower down
  // still fails.
  if (ok) return ok;
  if (X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNABLE_TO_GET_CRL) return ok;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  X509* cert = X509_STORE_CTX_get_current_cert(ctx);
  if (chain && depth == sk_X509_num(chain) - 1 && cert && X509_self_signed(cert, 0) == 1) return 1;
  return ok;
}

Status VerifyChain(X509_STORE* store, X509* signer, STACK_OF(X509) * untrusted, bool checkRevocation) {
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store, signer, untrusted) != 1) {
    return Fail(Errf("chain: {}", OpenSslError()));
  }
  if (checkRevocation) {
    // CRL_CHECK_ALL extends the revocation check from the signer to every certificate in the
    // chain.
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    X509_STORE_CTX_set_verify_cb(ctx.get(), SkipRootCrl);
  }
  if (X509_verify_cert(ctx.get()) == 1) return {};
  // The error comes from the context; the queue is cleared so it does not leak into later
  // messages.
  const int e = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  return Fail(TrustErr(CodeOfChainError(e), X509_verify_cert_error_string(e)));
}

std::string EntryText(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (n < 0) return "";
  std::string s(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return s;
}

Result<Certificate> Describe(X509* cert) {
  Certificate c;
  const X509_NAME* name = X509_get_subject_name(cert);
  if (!name) return Fail(RejectionErr("unparsable signer certificate"));
  BioPtr out(BIO_new(BIO_s_mem()));
  // Clearing ASN1_STRFLGS_ESC_MSB keeps UTF-8 bytes as they are instead of escaping them in the
  // RFC 2253 text.
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* text = nullptr;
  const long len = BIO_get_mem_data(out.get(), &text);
  c.Subject.assign(text, static_cast<size_t>(len));
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    // Organization and Country collect every entry, while a repeated CN keeps the last one.
    switch (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))) {
      case NID_organizationName: c.Organization.push_back(EntryText(entry)); break;
      case NID_commonName: c.CommonName = EntryText(entry); break;
      case NID_countryName: c.Country.push_back(EntryText(entry)); break;
      default: break;
    }
  }
  // Without the extension a certificate names no usage at all.
  c.CodeSigning = (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) != 0 &&
                  (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) != 0;
  return c;
}

}  // namespace

std::string DefaultTrustStorePath(const std::string& root) { return root + "/etc/ostrel/update-trust.pem"; }

Err TrustErr(uint32_t code, std::string_view detail) {
  // The code prints as eight hex digits, e.g. 26 as 0x0000001A, and TrustCode recovers it from the
  // attached TrustFailure.
  return Err::WithDetail(fmt::format("trust failure 0x{:08X}: {}", code, detail),
                         std::make_shared<TrustFailure>(code));
}

std::optional<uint32_t> TrustCode(const Err& err) {
  if (const auto* t = err.As<TrustFailure>()) return t->code;
  return std::nullopt;
}

Err RejectionErr(std::string reason) {
  std::string text = reason;
  return Err::WithDetail(std::move(text), std::make_shared<Rejection>(std::move(reason)));
}

Result<Certificate> StoreVerifier::Verify(const std::string& file, const std::string& signature,
                                          bool checkRevocation) {
  bool missing = false;
  auto der = ReadSmall(signature, kMaxSignature, missing);
  if (!der) {
    if (missing) return Fail(TrustErr(trust::NoSignature, "no signature beside the file"));
    return Fail(der.error());
  }
  auto store = LoadStore(store_);
  if (!store) return Fail(store.error());
  auto cms = ParseSignature(*der);
  if (!cms) return Fail(cms.error());

  // The file is read from disk; with CMS_BINARY the digest covers its exact bytes, with no
  // line-ending translation.
  BioPtr content(BIO_new_file(file.c_str(), "rb"));
  if (!content) {
    ERR_clear_error();
    return Fail(Errf("open {}: cannot read", file));
  }
  // #1 The signature over the file's bytes, with the signer found among the
  // certificates the signature carries; its chain is checked below so that
  // each chain failure keeps its own code.
  if (CMS_verify(cms->get(), nullptr, nullptr, content.get(), nullptr,
                 CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    // The reason is taken before OpenSslError clears the queue; the two missing-signer reasons
    // become rejections, any other failure BadDigest.
    const int reason = ERR_GET_REASON(ERR_peek_last_error());
    const std::string text = OpenSslError();
    if (reason == CMS_R_NO_SIGNERS) return Fail(RejectionErr("no signer"));
    if (reason == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND) return Fail(RejectionErr("no signer certificate"));
    return Fail(TrustErr(trust::BadDigest, text));
  }
  // #2 The first signer.
  CertListPtr signers(CMS_get0_signers(cms->get()));
  if (!signers || sk_X509_num(signers.get()) == 0) return Fail(RejectionErr("no signer"));
  X509* signer = sk_X509_value(signers.get(), 0);
  if (!signer) return Fail(RejectionErr("no signer certificate"));

  // #3 Its chain to the trust store, with the CRLs when asked.
  CertsPtr carried(CMS_get1_certs(cms->get()));
  // The certificates carried in the signature serve only as untrusted intermediates; the anchor
  // must come from the store.
  if (auto s = VerifyChain(store->get(), signer, carried.get(), checkRevocation); !s) return Fail(s.error());
  return Describe(signer);
}

}  // namespace ostrel::platform::signature
