// Creating objects of registered component libraries: class identifier or ProgID, the registry's
// CLSID\{...}\InprocServer32, the library loaded once with dlopen, its class object, the instance.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace qor::com {

// The entry points every component library exports (extern "C").
using GetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** out);
using RegisterServerFn = HRESULT (*)();
using CanUnloadNowFn = HRESULT (*)();  // S_OK: no object alive and no server lock
inline constexpr const char* kGetClassObject = "DllGetClassObject";
inline constexpr const char* kRegisterServer = "DllRegisterServer";
inline constexpr const char* kUnregisterServer = "DllUnregisterServer";
inline constexpr const char* kCanUnloadNow = "DllCanUnloadNow";

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// A class identifier in text form, or a ProgID looked up in the registry (following CurVer).
// Empty guid and a reason when neither works.
Guid ResolveClass(std::string_view classOrProgId, std::string* reason = nullptr);

// The registered library file of a class; empty when the class has none.
std::string InprocServerPath(const Guid& clsid);

// Creates an object and asks it for `iid`. On failure `reason` (when given) says what went wrong
// in words: class not registered (naming the class and the registry file), library not loadable
// (with the loader's message), no entry point, class not served.
HRESULT CreateInstance(std::string_view classOrProgId, const Guid& iid, void** out, std::string* reason = nullptr);

template <class T>
HRESULT CreateInstance(std::string_view classOrProgId, const Guid& iid, ComPtr<T>& out,
                       std::string* reason = nullptr) {
  return CreateInstance(classOrProgId, iid, out.PutVoid(), reason);
}

// Unloads every loaded library that answers it can unload; returns how many went.
int FreeUnusedLibraries();
// Whether a library file is loaded by this runtime now.
bool IsLibraryLoaded(const std::string& path);

}  // namespace qor::com
