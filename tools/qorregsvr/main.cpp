// qorregsvr: registers (or with -u unregisters) component libraries through their entry points.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace {

using HRESULT = int32_t;
using EntryFn = HRESULT (*)();

void Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: qorregsvr [-u] [-s] [--machine] LIBRARY...\n"
               "  registers each component library in the user's registry file\n"
               "  ($XDG_CONFIG_HOME/qor/registry.reg), or with --machine in the machine's\n"
               "  (%s), which needs the right to write it;\n"
               "  QOR_REGISTRY, when set, is the one file. -u unregisters from the same file;\n"
               "  -s prints nothing on success.\n",
               qor::registry::Registry::MachinePath().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false, machine = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-u") unregister = true;
    else if (a == "-s") silent = true;
    else if (a == "--machine") machine = true;
    else if (a == "-h" || a == "--help") return Usage(stdout), 0;
    else if (!a.empty() && a[0] == '-') return Usage(), 2;
    else libraries.push_back(a);
  }
  if (libraries.empty()) return Usage(), 2;

  // The libraries write through their own copy of the registry code, which reads the environment: the
  // machine's file becomes the one file for them.
  const char* one = std::getenv("QOR_REGISTRY");
  if (machine && (!one || !*one)) ::setenv("QOR_REGISTRY", qor::registry::Registry::MachinePath().c_str(), 1);
  const std::string file = qor::registry::Registry().Path();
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
    HRESULT hr = fn();
    if (hr < 0) {
      std::fprintf(stderr, "qorregsvr: %s in %s failed: 0x%08X\n", entry, lib.c_str(), static_cast<unsigned>(hr));
      ++failures;
    } else if (!silent) {
      std::printf("%s %s in %s\n", unregister ? "Unregistered" : "Registered", lib.c_str(), file.c_str());
    }
    ::dlclose(handle);
  }
  return failures ? 1 : 0;
}
