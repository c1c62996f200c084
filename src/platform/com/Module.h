// What a component library needs to serve its classes: a class factory, the answers of its entry
// points, and writing or removing its registry entries. Each library's module file declares its
// classes and defines the four extern "C" entry points with QOR_COMPONENT_ENTRY_POINTS.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/com/Unknown.h"

namespace qor::com {

// Registry entries of one creatable class.
struct ClassRegistration {
  Guid clsid;
  std::string description;         // "Lcs Class"
  std::string progId;              // "QorLcs.Lcs.1"
  std::string versionIndependent;  // "QorLcs.Lcs"
  Guid typeLib;
  std::string typeLibVersion;   // "1.0": registers the type library too
  std::string typeLibHelpText;  // "QorLcs 1.0 Type Library"
  std::string threadingModel = "Apartment";
  bool control = false;  // an embeddable control: adds the Control key
  uint32_t miscStatus = 0;  // a control's status bits for its host (MiscStatus\1), when not 0
  int toolboxBitmap = 0;    // a control's toolbox image in its library (ToolboxBitmap32), when not 0
};

// One class a library serves: its registration and how to make an object answering `iid`.
struct ServedClass {
  ClassRegistration registration;
  std::function<HRESULT(const Guid& iid, void** out)> create;
};

// The file of the shared library that contains `addressInside`.
std::string LibraryPathOf(const void* addressInside);

HRESULT RegisterClasses(const std::vector<ServedClass>& classes, const std::string& libraryPath);
HRESULT UnregisterClasses(const std::vector<ServedClass>& classes);
HRESULT GetClassObjectFor(const std::vector<ServedClass>& classes, const Guid* clsid, const Guid* iid, void** out);
HRESULT CanUnloadNow();

// Makes a new T (reference count 0), asks it for `iid`; the object goes if it does not answer.
template <class T>
HRESULT CreateObject(const Guid& iid, void** out) {
  if (!out) return automation::E_POINTER;
  T* object = new T();
  object->AddRef();
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// The same for a class whose constructor throws when something it needs cannot be made (its store
// class, a control it embeds): the class is then not available.
template <class T>
HRESULT CreateObjectOrNotAvailable(const Guid& iid, void** out) {
  try {
    return CreateObject<T>(iid, out);
  } catch (const std::exception&) {
    if (out) *out = nullptr;
    return automation::CLASS_E_CLASSNOTAVAILABLE;
  }
}

// A class registered so that hosts find it by name, never created on its own: a control's property
// page, which the property sheet around the control makes.
ServedClass RegisteredOnly(const Guid& clsid, std::string description, std::string progId);

}  // namespace qor::com

// Defines the library's entry points over a function `const std::vector<ServedClass>& ServedClasses()`.
#define QOR_COMPONENT_ENTRY_POINTS(ServedClassesFn)                                                        \
  extern "C" __attribute__((visibility("default"))) qor::com::HRESULT DllGetClassObject(                  \
      const qor::com::Guid* clsid, const qor::com::Guid* iid, void** out) {                                \
    return qor::com::GetClassObjectFor(ServedClassesFn(), clsid, iid, out);                                \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) qor::com::HRESULT DllRegisterServer() {               \
    return qor::com::RegisterClasses(ServedClassesFn(),                                                    \
                                     qor::com::LibraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer))); \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) qor::com::HRESULT DllUnregisterServer() {             \
    return qor::com::UnregisterClasses(ServedClassesFn());                                                 \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) qor::com::HRESULT DllCanUnloadNow() {                 \
    return qor::com::CanUnloadNow();                                                                       \
  }
