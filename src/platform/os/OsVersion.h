// The operating system's version record and its classification.
#pragma once

#include <cstdint>
#include <string>

namespace qor::platform {

enum class OsPlatform { Win32s = 0, Windows9x = 1, WindowsNT = 2, Linux = 100, Other = 101 };

struct OsVersionRecord {
  OsPlatform platform = OsPlatform::Other;
  uint32_t major = 0, minor = 0;
  uint32_t build = 0;
  std::string servicePack;  // "Service Pack 3", empty when none
};

// 0 not supported, 1 the 95/98 family, 2 NT 4 from service pack 4, 3 NT 5 and later (and Linux: the
// system log stand-in works on every Linux this runs on).
struct OsClassification {
  int kind = 0;
  std::string text;  // "Windows NT 5.0 Build 2195", "Linux 6.1 Build 12"
};

OsClassification ClassifyOsVersion(const OsVersionRecord& record);
// The running system, from uname: platform Linux, major and minor and build from the release.
OsVersionRecord CurrentOsVersion();

}  // namespace qor::platform
