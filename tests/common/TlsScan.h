// Debian's testssl.sh against a TLS listener on loopback, and what a listener of ours must show it:
// TLS 1.2 and 1.3 only, no weak cipher. The scanner is told the address (no name lookups) and does not
// phone out (no CRL or OCSP fetches: its default). Its exit status counts more than these checks, so
// the findings are read from its JSON file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ChildProcess.h"

namespace qor::testing {

constexpr const char* kTlsScanner = "/usr/bin/testssl";

inline bool HaveTlsScanner() { return ::access(kTlsScanner, X_OK) == 0; }

class TlsScan {
 public:
  // Scans 127.0.0.1:port; its JSON file and its output go into `folder`.
  TlsScan(uint16_t port, const std::string& folder) {
    const std::string json = folder + "/scan.json";
    ChildProcess scan(folder + "/scan.out", folder + "/scan.err",
                      {kTlsScanner, "--quiet", "--nodns", "none", "--ip", "127.0.0.1", "--connect-timeout", "5",
                       "--openssl-timeout", "5", "--warnings", "off", "--color", "0", "-p", "-s", "--jsonfile", json,
                       "127.0.0.1:" + std::to_string(port)});
    status_ = scan.Wait(std::chrono::minutes(5));
    found_ = FileText(json);
    output_ = scan.StandardOutput() + scan.StandardError();
  }

  // The finding of one check ("offered", "not offered", …); "(missing)" when it is not there.
  std::string Finding(const std::string& id) const {
    // Each entry of the flat JSON is one object: its id, then its finding.
    const std::size_t at = found_.find(": \"" + id + "\"");
    if (at == std::string::npos) return "(missing)";
    const std::size_t f = found_.find("\"finding\"", at);
    if (f == std::string::npos) return "(missing)";
    const std::size_t open = found_.find('"', found_.find(':', f) + 1), close = found_.find('"', open + 1);
    return found_.substr(open + 1, close - open - 1);
  }
  std::string Said() const { return "status " + std::to_string(status_) + "\n" + output_; }

  // TLS 1.2 and 1.3 offered, nothing older, and no cipher list below strong.
  void ExpectOnlyCurrentProtocolsAndStrongCiphers() const {
    ASSERT_NE(found_.find("\"TLS1_2\""), std::string::npos) << Said();
    for (const char* id : {"SSLv2", "SSLv3", "TLS1", "TLS1_1", "cipherlist_NULL", "cipherlist_aNULL",
                           "cipherlist_EXPORT", "cipherlist_LOW", "cipherlist_3DES_IDEA", "cipherlist_AVERAGE"})
      EXPECT_EQ(Finding(id), "not offered") << id << "\n" << output_;
    EXPECT_EQ(Finding("TLS1_2"), "offered") << output_;
    EXPECT_EQ(Finding("TLS1_3").rfind("offered", 0), 0u) << output_;
    EXPECT_EQ(Finding("cipherlist_STRONG"), "offered") << output_;
  }

 private:
  int status_ = -1;
  std::string found_, output_;
};

}  // namespace qor::testing
