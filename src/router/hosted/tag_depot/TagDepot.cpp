#include "router/hosted/tag_depot/TagDepot.h"

#include <QLabel>

#include "platform/com/Identifiers.h"

namespace qor::router {

using namespace automation;

namespace {

const DispatchTable<CTagDepot>& Table() {
  static const DispatchTable<CTagDepot> table = [] {
    DispatchTable<CTagDepot> t;
    auto s = [](DispCall& c, std::size_t i) { return platform::ToAnsi(c.Str(i)); };
    t.Property(
        DISPID_TagDepot_IniFile, u"IniFile", {}, VT_BSTR,
        [](CTagDepot& o, DispCall& c) { return c.Result() = AnsiVariant(o.IniFile()), S_OK; },
        [s](CTagDepot& o, DispCall& c) { return o.SetIniFile(s(c, 0)), S_OK; });
    t.Property(
        DISPID_TagDepot_Root, u"Root", {}, VT_BSTR,
        [](CTagDepot& o, DispCall& c) { return c.Result() = AnsiVariant(o.Root()), S_OK; },
        [s](CTagDepot& o, DispCall& c) { return o.SetRoot(s(c, 0)), S_OK; });
    t.Method(DISPID_TagDepot_AboutBox, u"AboutBox", {}, [](CTagDepot& o, DispCall&) { return o.AboutBox(), S_OK; });
    t.Method(DISPID_TagDepot_ReadString, u"ReadString", {VT_BSTR, VT_BSTR}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = AnsiVariant(o.ReadString(s(c, 0), s(c, 1))), S_OK;
    });
    t.Method(DISPID_TagDepot_WriteString, u"WriteString", {VT_BSTR, VT_BSTR}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.WriteString(s(c, 0), s(c, 1)), S_OK;
    });
    t.Method(DISPID_TagDepot_ReadBool, u"ReadBool", {VT_BSTR, VT_BOOL}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.ReadBool(s(c, 0), c.Bool(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_WriteBool, u"WriteBool", {VT_BSTR, VT_BOOL}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.WriteBool(s(c, 0), c.Bool(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_ReadInteger, u"ReadInteger", {VT_BSTR, VT_I4}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.ReadInteger(s(c, 0), c.I4(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_WriteInteger, u"WriteInteger", {VT_BSTR, VT_I4}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.WriteInteger(s(c, 0), c.I4(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_Exists, u"Exists", {VT_BSTR},
             [s](CTagDepot& o, DispCall& c) { return c.Result() = o.Exists(s(c, 0)), S_OK; });
    t.Method(DISPID_TagDepot_Prepare, u"Prepare", {VT_BSTR},
             [s](CTagDepot& o, DispCall& c) { return c.Result() = o.Prepare(s(c, 0)), S_OK; });
    return t;
  }();
  return table;
}

}  // namespace

CTagDepot::CTagDepot() : CHostedControl(com::DIID_ITagDepot, platform::StringId::AboutTagDepot) {}

std::string CTagDepot::ReadString(std::string_view key, std::string_view fallback) {
  return Settings().Read(key).value_or(std::string(fallback));
}

bool CTagDepot::WriteString(std::string_view key, std::string_view value) { return Settings().Write(key, value); }

bool CTagDepot::ReadBool(std::string_view key, bool fallback) {
  auto text = Settings().Read(key);
  return text ? ParseIniBool(*text).value_or(fallback) : fallback;
}

bool CTagDepot::WriteBool(std::string_view key, bool value) { return Settings().Write(key, IniBoolText(value)); }

int32_t CTagDepot::ReadInteger(std::string_view key, int32_t fallback) {
  auto text = Settings().Read(key);
  return text ? ParseIniInt(*text).value_or(fallback) : fallback;
}

bool CTagDepot::WriteInteger(std::string_view key, int32_t value) {
  return Settings().Write(key, std::to_string(value));
}

bool CTagDepot::Exists(std::string_view key) { return Settings().Read(key).has_value(); }

bool CTagDepot::Prepare(std::string_view what) {
  if (what != "Port" || IniFile().empty()) return false;
  std::vector<std::string> sections;
  for (const char* name : kNetLinkSections) sections.push_back(Root().empty() ? name : Root() + "." + name);
  auto missing = [&](const IniDocument& d) {
    for (const std::string& section : sections)
      for (const char* key : {"LocalComputerAndPortName", "RemoteComputerAndPortName"})
        if (!d.Get(section, key)) return true;
    return false;
  };
  if (!missing(Settings().Document())) return true;
  return Settings().Edit([&](IniDocument& d) {
    for (const std::string& section : sections)
      for (const char* key : {"LocalComputerAndPortName", "RemoteComputerAndPortName"})
        if (!d.Get(section, key)) d.Set(section, key, "");
  });
}

QWidget* CTagDepot::MakeWindow() {
  // The control is invisible on a form; a host that shows it anyway sees what it is.
  auto* label = new QLabel("TagDepot");
  label->setObjectName("TagDepot");
  return label;
}

HRESULT CTagDepot::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

HRESULT CTagDepot::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

}  // namespace qor::router
