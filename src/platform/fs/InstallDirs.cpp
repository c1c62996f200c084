#include "platform/fs/InstallDirs.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

// The build passes the folder names (src/runtime/CMakeLists.txt); these defaults keep the file
// compiling on its own.
#ifndef QOR_INSTALL_BINDIR
#define QOR_INSTALL_BINDIR "bin"
#define QOR_INSTALL_COMPONENTDIR "lib/qor"
#define QOR_INSTALL_DATADIR "share/qor"
#define QOR_INSTALL_LOCALSTATEDIR "var"
#define QOR_INSTALL_PREFIX "/usr/local"
#endif
#ifndef QOR_INSTALL_LIBDIR
#define QOR_INSTALL_LIBDIR ""
#endif

namespace qor::platform {

namespace {

// `path` without the trailing "/<folder>" when it ends so; nullopt otherwise.
std::optional<std::string> Strip(std::string_view path, std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || path.size() <= folder.size() || !path.ends_with(folder)) return std::nullopt;
  std::string_view rest = path.substr(0, path.size() - folder.size());
  if (rest.back() != '/') return std::nullopt;  // "xbin" is not "bin"
  rest.remove_suffix(1);
  return std::string(rest.empty() ? "/" : rest);
}

// The file of the binary this function is linked into. The main program is named by the kernel:
// the loader only knows it by argv[0], which may be relative or a bare name found on PATH.
std::string ThisBinary() {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<const void*>(&ThisBinary), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
      !map || !map->l_name || !*map->l_name) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
  }
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(map->l_name, ec);
  return ec ? std::string(map->l_name) : p.string();
}

}  // namespace

const InstallLayout& InstallLayout::Built() {
  static const InstallLayout layout{QOR_INSTALL_BINDIR, QOR_INSTALL_COMPONENTDIR, QOR_INSTALL_DATADIR,
                                    QOR_INSTALL_LOCALSTATEDIR, QOR_INSTALL_PREFIX, QOR_INSTALL_LIBDIR};
  return layout;
}

std::optional<std::string> InstallLayout::PrefixOf(std::string_view binaryPath) const {
  std::size_t slash = binaryPath.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view folder = binaryPath.substr(0, slash);
  if (auto p = Strip(folder, binDir)) return p;
  if (auto p = Strip(folder, componentDir)) return p;
  return Strip(folder, libDir);
}

std::string InstallLayout::LocalStateDirOf(std::string_view prefix) const {
  if (localStateDir.starts_with('/')) return localStateDir;
  std::string p(prefix);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/" || p == "/usr") return "/" + localStateDir;
  if (p.starts_with("/opt/")) return "/" + localStateDir + p;
  return p + "/" + localStateDir;
}

std::string InstallPrefix() {
  const InstallLayout& layout = InstallLayout::Built();
  std::string binary = ThisBinary();
  if (auto prefix = layout.PrefixOf(binary)) return *prefix;
  return layout.configuredPrefix;
}

std::string InstallDataDir() {
  std::string prefix = InstallPrefix();
  return (prefix == "/" ? "" : prefix) + "/" + InstallLayout::Built().dataDir;
}

}  // namespace qor::platform
