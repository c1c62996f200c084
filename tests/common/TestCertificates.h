// Certificates a test makes for itself with OpenSSL: CAs and the certificates they sign, with the
// names, validity and keys the test chooses, written as PEM files into the test's folder (keys
// mode 0600). EC P-256 keys, so making a dozen costs milliseconds.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor::testing {

class TestPki {
 public:
  explicit TestPki(std::string folder) : folder_(std::move(folder)) {}
  ~TestPki() {
    for (auto& [name, ca] : cas_) {
      X509_free(ca.cert);
      EVP_PKEY_free(ca.key);
    }
  }
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  struct Issued {
    std::string certificate, key;
  };
  struct Options {
    std::vector<std::string> dns, ips;  // subject alternative names
    long validFromDays = -1, validToDays = 365;  // relative to now
  };

  // A CA: the file to trust (its certificate); its key stays here to sign with.
  std::string MakeCa(const std::string& name) {
    Ca ca;
    ca.key = EVP_EC_gen("P-256");
    ca.cert = Make(name, ca.key, nullptr, nullptr, {}, true);
    const std::string path = folder_ + "/" + name + ".pem";
    WriteCert(path, ca.cert);
    cas_[path] = ca;
    return path;
  }

  // A certificate with common name `cn`, signed by the CA whose file MakeCa gave.
  Issued Issue(const std::string& caFile, const std::string& cn) { return Issue(caFile, cn, Options()); }
  Issued Issue(const std::string& caFile, const std::string& cn, const Options& options) {
    const Ca& ca = cas_.at(caFile);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = Make(cn, key, ca.cert, ca.key, options, false);
    Issued out{folder_ + "/" + cn + "-" + std::to_string(++issued_) + ".pem",
               folder_ + "/" + cn + "-" + std::to_string(issued_) + ".key"};
    WriteCert(out.certificate, cert);
    FILE* f = std::fopen(out.key.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + out.key);
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    ::chmod(out.key.c_str(), 0600);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
  }

 private:
  struct Ca {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
  };

  X509* Make(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const Options& o, bool isCa) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial_);
    X509_gmtime_adj(X509_getm_notBefore(x), isCa ? -86400L : o.validFromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(x), isCa ? 3650L * 86400L : o.validToDays * 86400L);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
      if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str())) {
        X509_add_ext(x, e, -1);
        X509_EXTENSION_free(e);
      }
    };
    if (isCa) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      add(NID_basic_constraints, "CA:FALSE");
      add(NID_key_usage, "critical,digitalSignature");
      add(NID_ext_key_usage, "serverAuth,clientAuth");
      std::string alt;
      for (const std::string& d : o.dns) alt += (alt.empty() ? "" : ",") + std::string("DNS:") + d;
      for (const std::string& i : o.ips) alt += (alt.empty() ? "" : ",") + std::string("IP:") + i;
      if (!alt.empty()) add(NID_subject_alt_name, alt);
    }
    X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
    return x;
  }

  static void WriteCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    PEM_write_X509(f, cert);
    std::fclose(f);
  }

  std::string folder_;
  std::map<std::string, Ca> cas_;
  long serial_ = 0;
  int issued_ = 0;
};

}  // namespace qor::testing
