// Which operating system this is, and whether it is recent enough for the system event log.
#pragma once

#include <string>

#include "platform/os/OsVersion.h"

namespace qor::support {

class TOSVersion {
 public:
  TOSVersion() : TOSVersion(platform::CurrentOsVersion()) {}
  explicit TOSVersion(const platform::OsVersionRecord& record) : c_(platform::ClassifyOsVersion(record)) {}
  // 0 not supported, 1 the 95/98 family, 2 NT 4 SP4+, 3 NT 5+ (and Linux).
  int Kind() const { return c_.kind; }
  const std::string& VersionText() const { return c_.text; }

 private:
  platform::OsClassification c_;
};

}  // namespace qor::support
