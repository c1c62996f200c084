// qorregsvr: registers (or with -u unregisters) component libraries through their entry points.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <vector>

#include "../ToolCommon.h"
#include "platform/registry/Registry.h"

namespace {

using HRESULT = int32_t;
using EntryFn = HRESULT (*)();

void Usage() {
  std::printf(
      "usage: qorregsvr [-u] [-s] [--machine] LIBRARY...\n"
      "       qorregsvr --help | --version\n"
      "  registers each component library in the user's registry file\n"
      "  ($XDG_CONFIG_HOME/qor/registry.reg), or with --machine in the machine's\n"
      "  (%s), which needs the right to write it;\n"
      "  QOR_REGISTRY, when set, is the one file (its folder must exist).\n"
      "  -u  unregisters from the same file (a library that was not registered there is named so)\n"
      "  -s  prints nothing on success; short options combine (-us)\n"
      "Exit status 0 when every library was done, 1 when one failed, 2 for a wrong command line.\n",
      qor::registry::Registry::MachinePath().c_str());
}

// A folder of QOR_REGISTRY's file is the user's to make: a name with a typing error must not leave
// new folders behind. The default files' folders are made as needed.
bool FolderExists(const std::string& file, std::string& why) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) return true;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    why = "the folder " + folder.string() + " of " + file + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = folder.string() + " of " + file + " is not a folder";
    return false;
  }
  return true;
}

qor::registry::RegistryData ReadQuietly(const std::string& file) {
  try {
    return qor::registry::Registry(file).Read();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false, machine = false;
  std::vector<std::string> libraries;
  bool operands = false;
  for (const std::string& a : qor::tools::SplitShortOptions({argv + 1, argv + argc})) {
    if (operands || a.empty() || a[0] != '-') libraries.push_back(a);
    else if (a == "--") operands = true;
    else if (a == "-u") unregister = true;
    else if (a == "-s") silent = true;
    else if (a == "--machine") machine = true;
    else if (a == "-h" || a == "--help") return Usage(), 0;
    else if (a == "--version") return qor::tools::PrintVersion("qorregsvr");
    else return qor::tools::WrongUsage("qorregsvr", "unknown option " + a);
  }
  if (libraries.empty()) return qor::tools::WrongUsage("qorregsvr", "no library named");

  // The libraries write through their own copy of the registry code, which reads the environment: the
  // machine's file becomes the one file for them.
  const char* one = std::getenv("QOR_REGISTRY");
  const bool named = one && *one;
  if (machine && !named) {
    const std::string path = qor::registry::Registry::MachinePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ::setenv("QOR_REGISTRY", path.c_str(), 1);
  }
  const std::string file = qor::registry::Registry().Path();
  if (std::string why; named && !FolderExists(file, why)) {
    std::fprintf(stderr, "qorregsvr: QOR_REGISTRY names %s, but %s\n", file.c_str(), why.c_str());
    return 1;
  }
  try {
    // Entry points answer a bare failure code; find out here, with the reason, that the file is writable.
    qor::registry::Registry(file).Edit([](qor::registry::RegistryData&) {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorregsvr: %s\n", e.what());
    return 1;
  }

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  int failures = 0;
  for (const std::string& lib : libraries) {
    // A path without a slash would be searched for by the loader; take it as a file here.
    std::string path = lib.find('/') == std::string::npos ? "./" + lib : lib;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* err = ::dlerror();
      std::fprintf(stderr, "qorregsvr: cannot load %s: %s\n", lib.c_str(), err ? err : "unknown error");
      ++failures;
      continue;
    }
    auto fn = reinterpret_cast<EntryFn>(::dlsym(handle, entry));
    if (!fn) {
      std::fprintf(stderr, "qorregsvr: %s has no %s entry point; it is not a component library\n", lib.c_str(),
                   entry);
      ::dlclose(handle);
      ++failures;
      continue;
    }
    // Whether unregistering took anything away shows in the file.
    qor::registry::RegistryData before;
    if (unregister) before = ReadQuietly(file);
    HRESULT hr = fn();
    if (hr < 0) {
      std::fprintf(stderr, "qorregsvr: %s in %s failed: 0x%08X\n", entry, lib.c_str(), static_cast<unsigned>(hr));
      ++failures;
    } else if (unregister && ReadQuietly(file) == before) {
      if (!silent) std::printf("%s was not registered in %s; nothing to unregister\n", lib.c_str(), file.c_str());
    } else if (!silent) {
      std::printf("%s %s in %s\n", unregister ? "Unregistered" : "Registered", lib.c_str(), file.c_str());
    }
    ::dlclose(handle);
  }
  return failures ? 1 : 0;
}
