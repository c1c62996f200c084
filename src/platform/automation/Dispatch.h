// Late-bound calls by member identifier (DISPID), a declarative member table that converts
// arguments in one place, and connection points for events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Hresult.h"
#include "platform/automation/Variant.h"
#include "platform/com/Unknown.h"

namespace qor::automation {

using DISPID = int32_t;

enum InvokeKind : uint16_t { kMethod = 1, kPropertyGet = 2, kPropertyPut = 4 };

// The declared type of an out parameter: the argument is passed on as it comes, by reference
// (Variant::ByRef) for the member to fill through DispCall::SetOut.
inline constexpr uint16_t kOutParam = VT_BYREF | VT_VARIANT;

class IDispatch : public com::IUnknown {
 public:
  // Case-insensitive.
  virtual HRESULT GetIDOfName(std::u16string_view name, DISPID& id) = 0;
  // Positional arguments in declaration order; for a property put the new value comes last. On a
  // failure, or S_FALSE (done, but not all as asked), `errorText` (when given) may carry the reason.
  virtual HRESULT Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                         BStr* errorText) = 0;

 protected:
  ~IDispatch() = default;
};

// What a member's code sees: its arguments, already converted to the declared types.
class DispCall {
 public:
  DispCall(std::vector<Variant>& args, Variant* result) : args_(args), result_(result) {}
  const Variant& Arg(std::size_t i) const { return args_[i]; }
  const BStr& Str(std::size_t i) const { return args_[i].Str(); }
  int32_t I4(std::size_t i) const { return args_[i].I4(); }
  int16_t I2(std::size_t i) const { return args_[i].I2(); }
  double R8(std::size_t i) const { return args_[i].R8(); }
  bool Bool(std::size_t i) const { return args_[i].Bool(); }
  // An out parameter (declared kOutParam): the value goes where the caller's reference points; a
  // caller that passed a plain value does not get it.
  void SetOut(std::size_t i, Variant value) {
    if (Variant* target = args_[i].Ref()) *target = std::move(value);
  }
  std::size_t Count() const { return args_.size(); }
  // Where a get or a method puts its value; never null.
  Variant& Result() { return result_ ? *result_ : scratch_; }
  BStr error;  // the reason of a failure or of an S_FALSE, for hosts that show it

 private:
  std::vector<Variant>& args_;
  Variant* result_;
  Variant scratch_;
};

// The members of one class, each stated once: identifier, name, argument types and the code.
template <class T>
class DispatchTable {
 public:
  using Code = std::function<HRESULT(T&, DispCall&)>;

  DispatchTable() = default;
  DispatchTable(DispatchTable&&) = default;  // map nodes stay put, so the flat table stays valid
  DispatchTable& operator=(DispatchTable&&) = default;
  DispatchTable(const DispatchTable&) = delete;
  DispatchTable& operator=(const DispatchTable&) = delete;

  struct Member {
    DISPID id;
    std::u16string name;
    std::vector<uint16_t> params;     // argument types
    std::vector<uint16_t> putParams;  // the same followed by the property's type, for a put
    uint16_t valueType = VT_EMPTY;  // a property's type, or VT_VARIANT for a method's optional result
    Code method, get, put;
  };

  DispatchTable& Method(DISPID id, std::u16string name, std::vector<uint16_t> params, Code code) {
    Member& m = Add(id, std::move(name), std::move(params));
    m.method = std::move(code);
    return *this;
  }
  DispatchTable& Property(DISPID id, std::u16string name, std::vector<uint16_t> params, uint16_t type, Code get,
                          Code put = nullptr) {
    Member& m = Add(id, std::move(name), std::move(params));
    m.valueType = type;
    m.putParams = m.params;
    m.putParams.push_back(type);
    m.get = std::move(get);
    m.put = std::move(put);
    return *this;
  }

  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) const {
    for (const auto& [key, m] : members_)
      if (SameName(m.name, name)) return id = m.id, S_OK;
    return DISP_E_UNKNOWNNAME;
  }

  const Member* Find(DISPID id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < byId_.size()) return byId_[static_cast<std::size_t>(id)];
    auto it = members_.find(id);
    return it == members_.end() ? nullptr : &it->second;
  }
  const std::map<DISPID, Member>& Members() const { return members_; }

  // Checks the kind and the argument count, converts the arguments to the declared types, and runs
  // the member's code. Nothing throws out of here.
  HRESULT Invoke(T& object, DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) const {
    const Member* m = Find(id);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    const Code* code = nullptr;
    const std::vector<uint16_t>* typesOf = &m->params;
    if (kind == kMethod && m->method) {
      code = &m->method;
    } else if ((kind == kPropertyGet || (kind == kMethod && !m->method)) && m->get) {
      code = &m->get;  // a property read may be called as a method, as scripting hosts do
    } else if (kind == kPropertyPut && m->put) {
      code = &m->put;
      typesOf = &m->putParams;
    }
    if (!code) return DISP_E_MEMBERNOTFOUND;
    const std::vector<uint16_t>& types = *typesOf;
    if (args.size() != types.size()) return DISP_E_BADPARAMCOUNT;
    // Arguments that already have their declared types are used as they are; only a call that
    // needs conversions pays for a converted copy.
    bool exact = true;
    for (std::size_t i = 0; i < args.size() && exact; ++i)
      exact = types[i] == kOutParam || (types[i] == VT_VARIANT ? !args[i].IsByRef() : args[i].Type() == types[i]);
    std::vector<Variant> converted;
    if (!exact) {
      converted.reserve(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (types[i] == kOutParam) {
          converted.push_back(args[i]);  // a copy of a reference still points at the caller's value
          continue;
        }
        std::optional<Variant> v = Convert(args[i], types[i]);
        if (!v) return DISP_E_TYPEMISMATCH;
        converted.push_back(std::move(*v));
      }
    }
    DispCall call(exact ? args : converted, result);
    HRESULT hr;
    try {
      hr = (*code)(object, call);
    } catch (const std::exception& e) {
      call.error = std::u16string(e.what(), e.what() + std::char_traits<char>::length(e.what()));
      hr = DISP_E_EXCEPTION;
    } catch (...) {
      hr = E_UNEXPECTED;
    }
    // S_FALSE is a success with a reason (a list with entries that take no one): the host hears it.
    if ((Failed(hr) || hr == S_FALSE) && errorText) *errorText = call.error;
    return hr;
  }

 private:
  Member& Add(DISPID id, std::u16string name, std::vector<uint16_t> params) {
    Member& m = members_[id];
    m.id = id;
    m.name = std::move(name);
    m.params = std::move(params);
    // Small identifiers also go into a flat table for the call path (map nodes never move).
    if (id >= 0 && id < 1024) {
      if (byId_.size() <= static_cast<std::size_t>(id)) byId_.resize(static_cast<std::size_t>(id) + 1, nullptr);
      byId_[static_cast<std::size_t>(id)] = &m;
    }
    return m;
  }
  static bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char16_t x = a[i], y = b[i];
      if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
      if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
      if (x != y) return false;
    }
    return true;
  }
  std::map<DISPID, Member> members_;
  std::vector<const Member*> byId_;
};

// A component that fires events: hosts connect sinks (dispatch objects whose Invoke receives each
// event as a method call by DISPID).
class IEventSource : public com::IUnknown {
 public:
  virtual HRESULT Advise(IDispatch* sink, uint32_t& cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  // The event's name, for hosts that show events.
  virtual HRESULT GetEventName(DISPID id, BStr& name) = 0;

 protected:
  ~IEventSource() = default;
};

// An event sink for hosts: every event a component fires goes to one function.
class CallbackSink final : public com::RefCounted, public IDispatch {
 public:
  using Handler = std::function<void(DISPID id, std::vector<Variant>& args)>;
  explicit CallbackSink(Handler handler = nullptr) : handler_(std::move(handler)) {}
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT GetIDOfName(std::u16string_view, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, InvokeKind, std::vector<Variant>& args, Variant*, BStr*) override {
    if (handler_) handler_(id, args);
    return S_OK;
  }

 private:
  Handler handler_;
};

// The sinks connected to one event interface of a component.
class ConnectionPoint {
 public:
  HRESULT Advise(IDispatch* sink, uint32_t& cookie);
  HRESULT Unadvise(uint32_t cookie);
  bool HasSinks() const { return !sinks_.empty(); }
  // Calls every sink in connection order. By-reference arguments (Variant::ByRef) come back with
  // whatever the sinks set.
  void Fire(DISPID id, std::vector<Variant>& args);
  void Fire(DISPID id, std::vector<Variant>&& args) { Fire(id, args); }

 private:
  std::map<uint32_t, com::ComPtr<IDispatch>> sinks_;
  uint32_t next_ = 1;
};

}  // namespace qor::automation
