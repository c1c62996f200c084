/*
 * Turns a version record into a display text and a support kind (0 to 3, as the header lists
 * them), and reads the running system's record from uname. CurrentOsVersion fills only the
 * platform, major, minor and build, so its service pack text stays empty and the classification
 * shows no SP part.
 */
#include "platform/os/OsVersion.h"

#include <sys/utsname.h>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace qor::platform {

namespace {

// All digits anywhere in the text are joined and read as one number: "Service Pack 3" gives 3,
// "SP1a2" gives 12, and a number too large for int gives 0.
int ServicePackNumber(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.empty()) return 0;
  int n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return r.ec == std::errc() ? n : 0;
}

}  // namespace

OsClassification ClassifyOsVersion(const OsVersionRecord& r) {
  int sp = ServicePackNumber(r.servicePack);
  // A build of 0x18000 keeps 0x8000, read as -32768, which is not above 0, so the text gets no
  // Build part.
  int build = static_cast<int16_t>(r.build & 0xFFFF);  // the low 16 bits, signed
  std::string text = std::to_string(r.major) + "." + std::to_string(r.minor);
  if (build > 0) text += " Build " + std::to_string(build);
  if (sp > 0) text += " SP " + std::to_string(sp);
  OsClassification c;
  switch (r.platform) {
    case OsPlatform::Win32s:
      c.text = "Win32s " + text;
      break;
    case OsPlatform::Windows9x:
      c.text = "Windows 98 " + text;
      c.kind = 1;
      break;
    case OsPlatform::WindowsNT:
      c.text = "Windows NT " + text;
      // Major 4 needs service pack 4 or later for kind 2, and major 5 or later needs a build above
      // 2030 for kind 3; every other NT record stays 0.
      if (r.major == 4) c.kind = sp > 3 ? 2 : 0;
      else if (r.major >= 5) c.kind = build > 2030 ? 3 : 0;
      break;
    case OsPlatform::Linux:
      c.text = "Linux " + text;
      c.kind = 3;
      break;
    case OsPlatform::Other:
      c.text = text;
      break;
  }
  return c;
}

OsVersionRecord CurrentOsVersion() {
  OsVersionRecord r;
  r.platform = OsPlatform::Linux;
  struct utsname u {};
  // When uname fails, the record is Linux with every number 0.
  if (::uname(&u) != 0) return r;
  unsigned parts[3] = {0, 0, 0};
  // Parts that cannot be read stay 0: a release "6.1-rc2" reads 6 and 1, and the third part fails
  // at '-', giving 0.
  std::sscanf(u.release, "%u.%u.%u", &parts[0], &parts[1], &parts[2]);
  r.major = parts[0];
  r.minor = parts[1];
  r.build = parts[2];
  return r;
}

}  // namespace qor::platform
