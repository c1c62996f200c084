/*
 * Forwards each store method to the store object's interface and converts texts between the system
 * code page and the interface's strings. Interface runs Connect before every call, so the first
 * call of any method creates the object. Every result code passes through Check, which throws
 * ELcsError carrying the store's own last error text, or a generic text for the code when the
 * store has none.
 */
#include "support/XLcs.h"

#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

namespace qor::support {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

void TLcs::Connect() {
  // After a successful creation store_ stays set, and later calls return at once.
  if (store_) return;
  std::string reason;
  HRESULT hr = com::CreateInstance(com::CLSID_Lcs.ToString(), com::IID_ILcs, store_, &reason);
  // Both a failure code and a success with no object count as failure; the message names the class
  // and adds the creator's reason.
  if (Failed(hr) || !store_)
    throw ELcsError(hr, "The store class Lcs " + com::CLSID_Lcs.ToString() + " (QorLcs.Lcs.1) cannot be created: " +
                            reason);
}

lcs::ILcs* TLcs::Interface() {
  Connect();
  // Never null on return, because Connect throws when it cannot create the object.
  return store_.Get();
}

void TLcs::Check(HRESULT hr) {
  if (Succeeded(hr)) return;
  BStr message;
  // Check runs only on a result from an Interface call, so store_ is connected here. This query's
  // own result is not checked: when it fails the message stays empty and HresultText is used.
  store_->get_LastErrorInfo(&message);
  throw ELcsError(hr, message.empty() ? HresultText(hr) : ToAnsi(message));
}

std::string TLcs::Name() {
  BStr v;
  Check(Interface()->get_Name(&v));
  return ToAnsi(v);
}
void TLcs::SetName(const std::string& name) { Check(Interface()->put_Name(FromAnsi(name))); }
std::string TLcs::LcsXml() {
  BStr v;
  Check(Interface()->get_LcsXml(&v));
  return ToAnsi(v);
}
void TLcs::SetLcsXml(const std::string& document) { Check(Interface()->put_LcsXml(FromAnsi(document))); }
void TLcs::RemoveAllContent() { Check(Interface()->RemoveAllContent()); }
// This read goes through Check itself, so a failure here throws.
std::string TLcs::LastErrorInfo() {
  BStr v;
  Check(Interface()->get_LastErrorInfo(&v));
  return ToAnsi(v);
}

bool TLcs::IsSection(const std::string& path, const std::string& name) {
  int32_t v = 0;
  // The store answers with an int32 flag, and any nonzero value means present.
  Check(Interface()->get_IsSection(FromAnsi(path), FromAnsi(name), &v));
  return v != 0;
}
std::vector<std::string> TLcs::SectionNames(const std::string& path) {
  Variant v;
  Check(Interface()->get_SectionNames(FromAnsi(path), &v));
  std::vector<std::string> names;
  // A result that is not an array gives an empty list, and items that are not strings are skipped.
  if (const SafeArray* a = v.Array()) {
    names.reserve(a->items.size());
    for (const Variant& item : a->items)
      if (item.Type() == VT_BSTR) names.push_back(ToAnsi(item.Str()));
  }
  return names;
}
void TLcs::AddSection(const std::string& path, const std::string& name) {
  Check(Interface()->AddSection(FromAnsi(path), FromAnsi(name)));
}
void TLcs::RemoveSection(const std::string& path, const std::string& name) {
  Check(Interface()->RemoveSection(FromAnsi(path), FromAnsi(name)));
}
std::string TLcs::GetSectionAsLcsXml(const std::string& path, const std::string& name) {
  BStr v;
  Check(Interface()->GetSectionAsLcsXml(FromAnsi(path), FromAnsi(name), &v));
  return ToAnsi(v);
}
void TLcs::SetLcsXmlAsSection(const std::string& path, const std::string& document) {
  Check(Interface()->SetLcsXmlAsSection(FromAnsi(path), FromAnsi(document)));
}
bool TLcs::IsProperty(const std::string& path, const std::string& name) {
  int32_t v = 0;
  Check(Interface()->get_IsProperty(FromAnsi(path), FromAnsi(name), &v));
  return v != 0;
}
void TLcs::RemoveProperty(const std::string& path, const std::string& name) {
  Check(Interface()->RemoveProperty(FromAnsi(path), FromAnsi(name)));
}

// Booleans travel as int32 values; TLcsXInifile passes 1 or 0.
void TLcs::AddBooleanProperty(const std::string& path, const std::string& name, int32_t value) {
  Check(Interface()->AddBooleanProperty(FromAnsi(path), FromAnsi(name), value));
}
int32_t TLcs::BooleanPropertyValue(const std::string& path, const std::string& name) {
  int32_t v = 0;
  Check(Interface()->get_BooleanPropertyValue(FromAnsi(path), FromAnsi(name), &v));
  return v;
}
void TLcs::SetBooleanPropertyValue(const std::string& path, const std::string& name, int32_t value) {
  Check(Interface()->put_BooleanPropertyValue(FromAnsi(path), FromAnsi(name), value));
}
void TLcs::AddIntegerProperty(const std::string& path, const std::string& name, int32_t value) {
  Check(Interface()->AddIntegerProperty(FromAnsi(path), FromAnsi(name), value));
}
int32_t TLcs::IntegerPropertyValue(const std::string& path, const std::string& name) {
  int32_t v = 0;
  Check(Interface()->get_IntegerPropertyValue(FromAnsi(path), FromAnsi(name), &v));
  return v;
}
void TLcs::SetIntegerPropertyValue(const std::string& path, const std::string& name, int32_t value) {
  Check(Interface()->put_IntegerPropertyValue(FromAnsi(path), FromAnsi(name), value));
}
void TLcs::AddTextProperty(const std::string& path, const std::string& name, const std::string& value) {
  Check(Interface()->AddTextProperty(FromAnsi(path), FromAnsi(name), FromAnsi(value)));
}
std::string TLcs::TextPropertyValue(const std::string& path, const std::string& name) {
  BStr v;
  Check(Interface()->get_TextPropertyValue(FromAnsi(path), FromAnsi(name), &v));
  return ToAnsi(v);
}
void TLcs::SetTextPropertyValue(const std::string& path, const std::string& name, const std::string& value) {
  Check(Interface()->put_TextPropertyValue(FromAnsi(path), FromAnsi(name), FromAnsi(value)));
}

}  // namespace qor::support
