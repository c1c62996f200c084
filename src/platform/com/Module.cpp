/*
 * Serves a component library's classes to the runtime. GetClassObjectFor wraps the matching
 * ServedClass in a short-lived ClassFactory, whose CreateInstance calls that class's create
 * function. RegisterClasses and UnregisterClasses write or delete each class's HKEY_CLASSES_ROOT
 * keys inside one registry Edit. CanUnloadNow answers S_OK only when no object, server lock or
 * array made by this library is alive. LibraryPathOf gives the file path that registration records
 * under InprocServer32.
 */
#include "platform/com/Module.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/automation/Variant.h"
#include "platform/registry/Registry.h"

namespace qor::com {

using namespace automation;

namespace {

// The class object of one served class.
class ClassFactory final : public RefCounted, public IClassFactory {
 public:
  // Holds a reference to the ServedClass, so the list it points into must outlive the factory.
  explicit ClassFactory(const ServedClass& served) : served_(served) {}
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    auto* factory = static_cast<IClassFactory*>(this);
    return QueryInterfaceFrom(*this, iid, out, {{IID_IUnknown, factory}, {IID_IClassFactory, factory}});
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  // Aggregation is refused, and any exception from the class's create function becomes an HRESULT,
  // so none leaves the entry point.
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      return served_.create(iid, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  // Locks are counted apart from objects; CanUnloadNow needs both counts at zero.
  HRESULT LockServer(bool lock) override {
    if (lock) ++ModuleCount::Locks(); else --ModuleCount::Locks();
    return S_OK;
  }

 private:
  const ServedClass& served_;
};

}  // namespace

// Empty when the address lies in no loaded file. Otherwise it is the canonical path, or the name
// the loader reported when canonicalizing fails.
std::string LibraryPathOf(const void* addressInside) {
  Dl_info info{};
  if (::dladdr(addressInside, &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  // The main program is named as it was started (argv[0]: relative, or a bare name found on PATH),
  // which says nothing about where its file is; the kernel knows.
  if (std::strcmp(info.dli_fname, program_invocation_name) == 0) {
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
    ec.clear();
  }
  std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}

// An empty path is refused, since InprocServer32 would then name no file. Any exception from the
// edit becomes E_FAIL.
HRESULT RegisterClasses(const std::vector<ServedClass>& classes, const std::string& libraryPath) {
  if (libraryPath.empty()) return E_UNEXPECTED;
  try {
    registry::Registry().Edit([&](registry::RegistryData& d) {
      for (const ServedClass& c : classes) {
        const ClassRegistration& r = c.registration;
        std::string clsid = r.clsid.ToString();
        std::string root = "HKEY_CLASSES_ROOT\\";
        // For clsid {X} and progId QorLcs.Lcs.1, this writes HKEY_CLASSES_ROOT\QorLcs.Lcs.1\CLSID
        // = {X}, and later HKEY_CLASSES_ROOT\CLSID\{X}\ProgID = QorLcs.Lcs.1, so a host can go
        // from name to class and back.
        d.SetText(root + r.progId, "", r.description);
        d.SetText(root + r.progId + "\\CLSID", "", clsid);
        if (!r.versionIndependent.empty()) {
          d.SetText(root + r.versionIndependent, "", r.description);
          d.SetText(root + r.versionIndependent + "\\CLSID", "", clsid);
          // CurVer lets ResolveClass follow the version-independent name to the versioned one.
          d.SetText(root + r.versionIndependent + "\\CurVer", "", r.progId);
        }
        std::string key = root + "CLSID\\" + clsid;
        d.SetText(key, "", r.description);
        d.SetText(key + "\\ProgID", "", r.progId);
        if (!r.versionIndependent.empty()) d.SetText(key + "\\VersionIndependentProgID", "", r.versionIndependent);
        d.CreateKey(key + "\\Programmable");
        d.SetText(key + "\\InprocServer32", "", libraryPath);
        d.SetText(key + "\\InprocServer32", "ThreadingModel", r.threadingModel);
        if (!r.typeLib.IsNull()) d.SetText(key + "\\TypeLib", "", r.typeLib.ToString());
        if (r.control) d.CreateKey(key + "\\Control");
        if (r.miscStatus != 0) {
          // MiscStatus itself holds "0", and the bits go as decimal text under subkey 1; for
          // example 0x20 is written as "32".
          d.SetText(key + "\\MiscStatus", "", "0");
          d.SetText(key + "\\MiscStatus\\1", "", std::to_string(r.miscStatus));
        }
        if (r.toolboxBitmap != 0)
          d.SetText(key + "\\ToolboxBitmap32", "", libraryPath + "," + std::to_string(r.toolboxBitmap));
        if (!r.typeLib.IsNull() && !r.typeLibVersion.empty()) {
          std::string lib = root + "TypeLib\\" + r.typeLib.ToString() + "\\" + r.typeLibVersion;
          d.SetText(lib, "", r.typeLibHelpText);
          // The type library's file is recorded under locale 0 and the platform key linux64.
          d.SetText(lib + "\\0\\linux64", "", libraryPath);
          d.SetText(lib + "\\FLAGS", "", "0");
        }
      }
    });
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// Removes each class's CLSID tree, its ProgID trees and its type-library version tree. Any
// exception from the edit becomes E_FAIL.
HRESULT UnregisterClasses(const std::vector<ServedClass>& classes) {
  try {
    registry::Registry().Edit([&](registry::RegistryData& d) {
      for (const ServedClass& c : classes) {
        const ClassRegistration& r = c.registration;
        d.DeleteKeyTree("HKEY_CLASSES_ROOT\\CLSID\\" + r.clsid.ToString());
        d.DeleteKeyTree("HKEY_CLASSES_ROOT\\" + r.progId);
        if (!r.versionIndependent.empty()) d.DeleteKeyTree("HKEY_CLASSES_ROOT\\" + r.versionIndependent);
        if (!r.typeLib.IsNull() && !r.typeLibVersion.empty())
          d.DeleteKeyTree("HKEY_CLASSES_ROOT\\TypeLib\\" + r.typeLib.ToString() + "\\" + r.typeLibVersion);
      }
    });
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// Makes a new factory for each request. The AddRef/Release pair around QueryInterface leaves the
// caller's reference as the only one, or deletes the factory when `iid` is not answered.
HRESULT GetClassObjectFor(const std::vector<ServedClass>& classes, const Guid* clsid, const Guid* iid, void** out) {
  if (!out || !clsid || !iid) return E_POINTER;
  *out = nullptr;
  for (const ServedClass& c : classes) {
    if (c.registration.clsid == *clsid) {
      try {
        auto* factory = new ClassFactory(c);
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(*iid, out);
        factory->Release();
        return hr;
      } catch (...) {
        return E_OUTOFMEMORY;
      }
    }
  }
  // No served class has this clsid.
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() {
  // An array handed out is freed by this library's code: it stays loaded while one is held.
  return ModuleCount::Objects() == 0 && ModuleCount::Locks() == 0 && automation::Variant::LiveArrays() == 0 ? S_OK
                                                                                                         : S_FALSE;
}

// The create function answers every request with CLASS_E_CLASSNOTAVAILABLE, so the class is
// registered but is never made by the factory. No type library, control key or version-independent
// name is written for it.
ServedClass RegisteredOnly(const Guid& clsid, std::string description, std::string progId) {
  return {{clsid, std::move(description), std::move(progId), "", Guid{}, "", "", "Apartment", false},
          [](const Guid&, void** out) {
            if (out) *out = nullptr;
            return automation::CLASS_E_CLASSNOTAVAILABLE;
          }};
}

}  // namespace qor::com
