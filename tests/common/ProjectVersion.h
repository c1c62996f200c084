// The one version every binary of the build carries (QOR_VERSION_TEXT, "0.1.0.0", set by the build
// for every test suite), written in the form a text shows it.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace qor::testing {

// `format` takes the four parts as %d (major, minor, update, build): "Version %d.%d update %d build %d".
inline std::string ProjectVersion(const char* format) {
  std::array<int, 4> p{};
  std::sscanf(QOR_VERSION_TEXT, "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]);
  char text[256];
  std::snprintf(text, sizeof text, format, p[0], p[1], p[2], p[3]);
  return text;
}

}  // namespace qor::testing
