// Where the parts of an installation are. Installed code finds them from where it is installed itself,
// so a tree installed under any prefix (or moved there afterwards) works, and no path of the build is
// baked into a binary: only the folder names below the prefix, as CMake's GNUInstallDirs chose them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor::platform {

// The folders of an installation, relative to its prefix (localStateDir may be absolute).
struct InstallLayout {
  std::string binDir;            // programs: "bin"
  std::string componentDir;      // component libraries: "lib/qor"
  std::string dataDir;           // message files, help pages: "share/qor"
  std::string localStateDir;     // the machine's state: "var"
  std::string configuredPrefix;  // CMAKE_INSTALL_PREFIX, for code that does not run from an installation
  std::string libDir = {};       // the shared runtime for hosts: "lib"; empty for code built without it

  // The layout this build installs with.
  static const InstallLayout& Built();

  // The prefix that holds a binary at `binaryPath` (absolute): a program in binDir, a component
  // library in componentDir, or (libDir set) the runtime in libDir. nullopt for a binary elsewhere,
  // as in the build tree. The prefix "/" comes back as "/".
  std::optional<std::string> PrefixOf(std::string_view binaryPath) const;
  // The state folder of an installation at `prefix`, placed as GNUInstallDirs places it: a relative
  // localStateDir goes below the prefix, except that /usr and / use /var and /opt/NAME uses
  // /var/opt/NAME; an absolute one is taken as it is.
  std::string LocalStateDirOf(std::string_view prefix) const;
};

// The prefix of the installation that holds the running runtime (libqor-runtime.so.1, where this
// function lies; the programs and components of an installation find it beside them), else the
// configured prefix.
std::string InstallPrefix();
// Where installed programs and components find their data: <prefix>/<dataDir>.
std::string InstallDataDir();

}  // namespace qor::platform
