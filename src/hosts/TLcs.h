// The layered config store (QorLcs) for hosts: sections and typed properties by path, the whole
// document as LCS XML. A failed call throws Error with the store's own reason (LastErrorInfo).
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

// A thin wrapper: every public method is one Invoke on the store's member of the same name, with
// path and name first where taken, and the returned Variant goes through Int, Real, Text or Texts.
class TLcs final : public Control {
 public:
  static constexpr const char* kProgId = "QorLcs.Lcs.1";
  // Each call finds its member in this table by name through IndexOf, so every string used in a
  // call must appear here.
  static constexpr std::u16string_view kMembers[] = {
      u"Name",           u"AddSection",         u"RemoveSection",   u"IsSection",          u"SectionNames",
      u"AddBooleanProperty", u"BooleanPropertyValue", u"AddIntegerProperty", u"IntegerPropertyValue",
      u"AddFloatingPointProperty", u"FloatingPointPropertyValue", u"AddTextProperty", u"TextPropertyValue",
      u"RemoveProperty", u"IsProperty",         u"PropertyNames",   u"LcsXml",             u"LastErrorInfo"};

  // An empty event table is passed and no Handle is registered, so this wrapper raises nothing a
  // host can subscribe to.
  explicit TLcs(Encoding encoding = Encoding::Utf8) : Control(kProgId, kMembers, {}, encoding) {}

  std::string Name() { return Text(Invoke(IndexOf(kMembers, u"Name"), automation::kPropertyGet)); }
  // Name is a plain property; the members below take a path and a name as indices or arguments.
  void SetName(std::string_view n) { Invoke(IndexOf(kMembers, u"Name"), automation::kPropertyPut, {Text(n)}); }
  // Paths are sections joined by "."; "" is the root.
  void AddSection(std::string_view path, std::string_view name) {
    Invoke(IndexOf(kMembers, u"AddSection"), automation::kMethod, {Text(path), Text(name)});
  }
  // Takes the parent path and the section's name, the same pair AddSection takes.
  void RemoveSection(std::string_view path, std::string_view name) {
    Invoke(IndexOf(kMembers, u"RemoveSection"), automation::kMethod, {Text(path), Text(name)});
  }
  // Read as an integer and compared with zero, so any nonzero result, such as -1, counts as true.
  bool IsSection(std::string_view path, std::string_view name) {
    return Int(Invoke(IndexOf(kMembers, u"IsSection"), automation::kPropertyGet, {Text(path), Text(name)})) != 0;
  }
  // The section names at path, converted to a list through Texts.
  std::vector<std::string> SectionNames(std::string_view path) {
    return Texts(Invoke(IndexOf(kMembers, u"SectionNames"), automation::kPropertyGet, {Text(path)}));
  }
  void AddBooleanProperty(std::string_view path, std::string_view name, bool value) {
    // The bool goes over as an int32_t, true as 1 and false as 0, not as an automation boolean.
    Invoke(IndexOf(kMembers, u"AddBooleanProperty"), automation::kMethod, {Text(path), Text(name), int32_t{value}});
  }
  bool BooleanPropertyValue(std::string_view path, std::string_view name) {
    return Int(Invoke(IndexOf(kMembers, u"BooleanPropertyValue"), automation::kPropertyGet, {Text(path), Text(name)})) != 0;
  }
  // Puts to the same indexed property that BooleanPropertyValue reads, with the value after the
  // two indices.
  void SetBooleanPropertyValue(std::string_view path, std::string_view name, bool value) {
    Invoke(IndexOf(kMembers, u"BooleanPropertyValue"), automation::kPropertyPut, {Text(path), Text(name), int32_t{value}});
  }
  void AddIntegerProperty(std::string_view path, std::string_view name, int32_t value) {
    Invoke(IndexOf(kMembers, u"AddIntegerProperty"), automation::kMethod, {Text(path), Text(name), value});
  }
  // Integers follow the same pattern: one member for get and put, a separate Add member to create
  // the property.
  int32_t IntegerPropertyValue(std::string_view path, std::string_view name) {
    return Int(Invoke(IndexOf(kMembers, u"IntegerPropertyValue"), automation::kPropertyGet, {Text(path), Text(name)}));
  }
  void SetIntegerPropertyValue(std::string_view path, std::string_view name, int32_t value) {
    Invoke(IndexOf(kMembers, u"IntegerPropertyValue"), automation::kPropertyPut, {Text(path), Text(name), value});
  }
  void AddFloatingPointProperty(std::string_view path, std::string_view name, double value) {
    Invoke(IndexOf(kMembers, u"AddFloatingPointProperty"), automation::kMethod, {Text(path), Text(name), value});
  }
  // Returned through Real; AddFloatingPointProperty and the setter pass the double as it is.
  double FloatingPointPropertyValue(std::string_view path, std::string_view name) {
    return Real(Invoke(IndexOf(kMembers, u"FloatingPointPropertyValue"), automation::kPropertyGet, {Text(path), Text(name)}));
  }
  void SetFloatingPointPropertyValue(std::string_view path, std::string_view name, double value) {
    Invoke(IndexOf(kMembers, u"FloatingPointPropertyValue"), automation::kPropertyPut, {Text(path), Text(name), value});
  }
  // Texts are kept in Windows-1252 inside: a character outside it comes back as "?".
  void AddTextProperty(std::string_view path, std::string_view name, std::string_view value) {
    Invoke(IndexOf(kMembers, u"AddTextProperty"), automation::kMethod, {Text(path), Text(name), Text(value)});
  }
  std::string TextPropertyValue(std::string_view path, std::string_view name) {
    return Text(Invoke(IndexOf(kMembers, u"TextPropertyValue"), automation::kPropertyGet, {Text(path), Text(name)}));
  }
  void SetTextPropertyValue(std::string_view path, std::string_view name, std::string_view value) {
    Invoke(IndexOf(kMembers, u"TextPropertyValue"), automation::kPropertyPut, {Text(path), Text(name), Text(value)});
  }
  // Removes by parent path and property name, the same pair IsProperty and the value accessors
  // take.
  void RemoveProperty(std::string_view path, std::string_view name) {
    Invoke(IndexOf(kMembers, u"RemoveProperty"), automation::kMethod, {Text(path), Text(name)});
  }
  bool IsProperty(std::string_view path, std::string_view name) {
    return Int(Invoke(IndexOf(kMembers, u"IsProperty"), automation::kPropertyGet, {Text(path), Text(name)})) != 0;
  }
  // Like SectionNames, but lists the properties at path.
  std::vector<std::string> PropertyNames(std::string_view path) {
    return Texts(Invoke(IndexOf(kMembers, u"PropertyNames"), automation::kPropertyGet, {Text(path)}));
  }
  // The whole store as LCS XML; setting it replaces the content.
  std::string LcsXml() { return Text(Invoke(IndexOf(kMembers, u"LcsXml"), automation::kPropertyGet)); }
  void SetLcsXml(std::string_view xml) { Invoke(IndexOf(kMembers, u"LcsXml"), automation::kPropertyPut, {Text(xml)}); }
  // The store's own text for its last failure; Reason reads it when a call's error carries none.
  std::string LastErrorInfo() { return Text(Invoke(IndexOf(kMembers, u"LastErrorInfo"), automation::kPropertyGet)); }

 protected:
  // Builds the text for a failed call's Error: the error's own text first, else the store's
  // LastErrorInfo.
  std::string Reason(const automation::BStr& error) override {
    // A non-empty error text wins, converted by TextOf; LastErrorInfo is asked only when it is
    // empty.
    if (!error.empty()) return TextOf(error);
    // LastErrorInfo is itself an Invoke and can fail; catching Error keeps that second failure
    // from replacing the first.
    try {
      return LastErrorInfo();
    } catch (const Error&) {
      // The reason is then empty.
      return {};
    }
  }
};

}  // namespace qor::hosts
