// The component object model's base: interface identity, reference counting, and a smart pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/automation/Hresult.h"
#include "platform/com/Guid.h"

namespace qor::com {

using automation::HRESULT;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go through Release
};

// Holds one reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and gives the place to fill.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  template <class U>
  HRESULT As(const Guid& iid, ComPtr<U>& out) const {
    return p_ ? p_->QueryInterface(iid, out.PutVoid()) : automation::E_POINTER;
  }

 private:
  T* p_ = nullptr;
};

// Live objects and server locks of one component library, for its can-unload answer. Inline and
// hidden: every binary that includes this has its own count (the runtime all binaries share keeps
// none for them), so a library's answer counts only its own objects.
struct __attribute__((visibility("hidden"))) ModuleCount {
  static std::atomic<long>& Objects() {
    static std::atomic<long> n{0};
    return n;
  }
  static std::atomic<long>& Locks() {
    static std::atomic<long> n{0};
    return n;
  }
};

// Reference counting for a class implementing one or more interfaces; derived classes answer
// QueryInterface. Counted as a live object of its library while alive.
class RefCounted {
 public:
  RefCounted() { ++ModuleCount::Objects(); }
  virtual ~RefCounted() { --ModuleCount::Objects(); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 protected:
  uint32_t AddRefImpl() { return ++refs_; }
  uint32_t ReleaseImpl() {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

// One interface a class answers for: the identifier and the pointer to hand out for it.
struct InterfaceEntry {
  const Guid& iid;
  void* pointer;
};

// QueryInterface over a class's table of interfaces: the first entry with the asked identifier
// gives its pointer, counted with AddRef; none gives E_NOINTERFACE and a null pointer.
template <class Self>
HRESULT QueryInterfaceFrom(Self& self, const Guid& iid, void** out, std::initializer_list<InterfaceEntry> entries) {
  if (!out) return automation::E_POINTER;
  for (const InterfaceEntry& e : entries) {
    if (e.iid == iid) {
      *out = e.pointer;
      self.AddRef();
      return automation::S_OK;
    }
  }
  *out = nullptr;
  return automation::E_NOINTERFACE;
}

}  // namespace qor::com
