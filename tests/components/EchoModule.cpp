// A small component for tests of the component runtime and of hosts: "QorTest.Echo.1" answers Echo
// with its text and fires Echoed(text, code) with the code by reference, so a host can change it.
#include "platform/automation/Dispatch.h"
#include "platform/com/Module.h"

namespace {

using namespace qor;
using namespace qor::automation;

// The class id that ServedClasses registers for Echo. The two dispatch ids are what a host passes
// to Invoke. kEventEchoed is the id passed to Fire and the only one GetEventName answers.
constexpr com::Guid kClsidEcho = com::MakeGuid(0x9E0C1D55, 0x7A21, 0x4C3B, {0xB7, 0x0E, 0x51, 0x2A, 0x60, 0x99, 0x00, 0x01});
constexpr DISPID kDispEcho = 1, kDispLastCode = 2, kEventEchoed = 1;

// Echo is reference counted through com::RefCounted. A query for IUnknown is answered with the
// IDispatch pointer, so IUnknown and IDispatch give the same address.
class Echo final : public com::RefCounted, public IDispatch, public IEventSource {
 public:
  HRESULT QueryInterface(const com::Guid& iid, void** out) override {
    auto* dispatch = static_cast<IDispatch*>(this);
    return com::QueryInterfaceFrom(*this, iid, out,
                                   {{com::IID_IUnknown, dispatch},
                                    {com::IID_IDispatch, dispatch},
                                    {com::IID_IEventSource, static_cast<IEventSource*>(this)}});
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }

  // GetIDOfName and Invoke both go through the one static table built in Table(), so names and ids
  // cannot drift apart.
  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override { return Table().GetIDOfName(name, id); }
  HRESULT Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* error) override {
    return Table().Invoke(*this, id, kind, args, result, error);
  }

  HRESULT Advise(IDispatch* sink, uint32_t& cookie) override { return events_.Advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }
  HRESULT GetEventName(DISPID id, BStr& name) override {
    if (id != kEventEchoed) return DISP_E_MEMBERNOTFOUND;
    name = u"Echoed";
    return S_OK;
  }

 private:
  static const DispatchTable<Echo>& Table() {
    static const DispatchTable<Echo> table = [] {
      DispatchTable<Echo> t;
      // Echo(text) starts code at 13 and passes it by reference to the sinks. If code is still a
      // 16-bit integer afterwards, its value becomes lastCode_; any other type gives -1. A sink
      // that sets it to 7 makes LastCode read 7; with no sinks it reads 13.
      t.Method(kDispEcho, u"Echo", {VT_BSTR}, [](Echo& o, DispCall& c) {
        Variant code(int16_t{13});
        o.events_.Fire(kEventEchoed, {Variant(c.Str(0)), Variant::ByRef(&code)});
        o.lastCode_ = code.Type() == VT_I2 ? code.I2() : -1;
        c.Result() = c.Str(0);
        return S_OK;
      });
      // LastCode widens the 16-bit lastCode_ to a 32-bit result and reads 0 before the first Echo.
      t.Property(kDispLastCode, u"LastCode", {}, VT_I4, [](Echo& o, DispCall& c) {
        c.Result() = int32_t{o.lastCode_};
        return S_OK;
      });
      return t;
    }();
    return table;
  }

  ConnectionPoint events_;
  int16_t lastCode_ = 0;
};

// The table is built once, on first use. Its factory makes a new Echo for the asked interface.
const std::vector<com::ServedClass>& ServedClasses() {
  static const std::vector<com::ServedClass> classes = {{
      {kClsidEcho, "Echo Test Class", "QorTest.Echo.1", "QorTest.Echo", {}, "", ""},
      [](const com::Guid& iid, void** out) { return com::CreateObject<Echo>(iid, out); },
  }};
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
