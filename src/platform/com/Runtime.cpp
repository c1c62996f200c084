/*
 * Creates objects from a class identifier or a ProgID. ResolveClass turns the name into a class
 * identifier through the registry, and InprocServerPath finds the library file. CreateInstance
 * opens that library when its path is not yet in the map, keeps its entry points there keyed by
 * path, and asks its class factory for the object. FreeUnusedLibraries closes each library whose
 * DllCanUnloadNow answers S_OK. One mutex guards the map.
 */
#include "platform/com/Runtime.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/Identifiers.h"
#include "platform/registry/Registry.h"

namespace qor::com {

using namespace automation;

namespace {

// A loaded library's handle and the two entry points found in it. canUnloadNow may be null, and
// such a library is never freed.
struct Library {
  void* handle = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  CanUnloadNowFn canUnloadNow = nullptr;
};

std::mutex& LibrariesMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Library>& Libraries() {
  static std::map<std::string, Library> libs;
  return libs;
}

std::string ClassKey(const Guid& clsid) { return "HKEY_CLASSES_ROOT\\CLSID\\" + clsid.ToString(); }

}  // namespace

Guid ResolveClass(std::string_view classOrProgId, std::string* reason) {
  if (auto g = Guid::Parse(classOrProgId)) {
    // A text that parses is returned as is, even the null identifier, which CreateInstance treats
    // as not registered.
    if (g->IsNull() && reason) *reason = "the null class identifier names no class";
    return *g;
  }
  registry::Registry reg;
  registry::RegistryData data = reg.Read();
  std::string progId(classOrProgId);
  // Follows CurVer through up to four names, e.g. QorLcs.Lcs to QorLcs.Lcs.1 to its CLSID. A
  // longer chain or a loop of CurVer keys ends as not registered.
  for (int hops = 0; hops < 4; ++hops) {  // a version-independent ProgID names its current version
    std::string key = "HKEY_CLASSES_ROOT\\" + progId;
    if (auto clsid = data.GetValue(key + "\\CLSID")) {
      if (auto g = Guid::Parse(clsid->text)) return *g;
      if (reason) *reason = "ProgID " + progId + " names an invalid class identifier in " + reg.Where();
      return {};
    }
    auto cur = data.GetValue(key + "\\CurVer");
    if (!cur) break;
    progId = cur->text;
  }
  if (reason) *reason = "ProgID " + std::string(classOrProgId) + " is not registered in " + reg.Where();
  return {};
}

std::string InprocServerPath(const Guid& clsid) {
  registry::RegistryData data = registry::Registry().Read();
  auto v = data.GetValue(ClassKey(clsid) + "\\InprocServer32");
  return v ? v->text : std::string();
}

HRESULT CreateInstance(std::string_view classOrProgId, const Guid& iid, void** out, std::string* reason) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    Guid clsid = ResolveClass(classOrProgId, reason);
    // ResolveClass has already set `reason` for a null result.
    if (clsid.IsNull()) return REGDB_E_CLASSNOTREG;
    std::string path = InprocServerPath(clsid);
    if (path.empty()) {
      if (reason)
        *reason = "class " + clsid.ToString() + " is not registered in " + registry::Registry().Where();
      return REGDB_E_CLASSNOTREG;
    }
    GetClassObjectFn getClassObject;
    {
      std::lock_guard<std::mutex> lock(LibrariesMutex());
      // operator[] adds an empty entry; both failure paths erase it, so a later call tries the
      // load again.
      Library& lib = Libraries()[path];
      if (!lib.handle) {
        // RTLD_LOCAL keeps this library's symbols out of global lookup, so libraries with the same
        // entry-point names do not clash.
        lib.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle) {
          const char* err = ::dlerror();
          if (reason) *reason = "cannot load " + path + ": " + (err ? err : "unknown error");
          Libraries().erase(path);
          return CLASS_E_CLASSNOTAVAILABLE;
        }
        lib.getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(lib.handle, kGetClassObject));
        lib.canUnloadNow = reinterpret_cast<CanUnloadNowFn>(::dlsym(lib.handle, kCanUnloadNow));
        if (!lib.getClassObject) {
          if (reason) *reason = path + " has no " + kGetClassObject + " entry point";
          ::dlclose(lib.handle);
          Libraries().erase(path);
          return CLASS_E_CLASSNOTAVAILABLE;
        }
      }
      // The factory lookup and the creation run after the lock is released.
      getClassObject = lib.getClassObject;
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(&clsid, &IID_IClassFactory, factory.PutVoid());
    // A success that leaves the factory null still counts as a failure.
    if (Failed(hr) || !factory) {
      if (reason) *reason = path + " does not serve class " + clsid.ToString() + ": " + HresultText(hr);
      return Failed(hr) ? hr : CLASS_E_CLASSNOTAVAILABLE;
    }
    hr = factory->CreateInstance(nullptr, iid, out);
    if (Failed(hr) && reason) *reason = "creating " + clsid.ToString() + " failed: " + HresultText(hr);
    return hr;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return E_FAIL;
  }
}

// Returns how many libraries were closed. Each closed library's entry is removed, so a later
// CreateInstance loads it again.
int FreeUnusedLibraries() {
  std::lock_guard<std::mutex> lock(LibrariesMutex());
  int freed = 0;
  for (auto it = Libraries().begin(); it != Libraries().end();) {
    Library& lib = it->second;
    if (lib.canUnloadNow && lib.canUnloadNow() == S_OK) {
      ::dlclose(lib.handle);
      it = Libraries().erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

bool IsLibraryLoaded(const std::string& path) {
  std::lock_guard<std::mutex> lock(LibrariesMutex());
  return Libraries().count(path) != 0;
}

}  // namespace qor::com
