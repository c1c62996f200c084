/*
 * Builds typed ini-style access on the store object: sections are dotted paths, and each read or
 * write first asks the store whether the key exists. A read of a missing key creates every missing
 * section along the path, adds the key with the default and returns that default. A write of a
 * missing key does the same with the new value. Read and Write hold this flow once, and the typed
 * methods pass lambdas that make the actual store calls. Points are kept as a subsection named
 * after the key, holding X and Y.
 */
#include "support/LcsXInifile.h"

#include "platform/resources/Resources.h"
#include "support/StrUtil.h"

namespace qor::support {

// SetName is the first store call, so constructing creates the store object and throws when that
// fails.
TLcsXInifile::TLcsXInifile(const std::string& storeName) { SetName(storeName); }

std::string TLcsXInifile::GetXml() { return LcsXml(); }

void TLcsXInifile::SetXml(const std::string& document) {
  // An empty document never reaches SetLcsXml; RemoveAllContent keeps the store's name.
  if (document.empty()) {
    RemoveAllContent();
    return;
  }
  try {
    SetLcsXml(document);
  } catch (const ELcsError&) {
    ReportError("LcsXml error for " + Name());
  }
}

void TLcsXInifile::ForceSections(const std::string& sectionPath) {
  std::string prefix;
  // Walks the path from its root and adds each missing level under the levels before it; e.g.
  // "A.B.C" checks ("","A"), ("A","B") and ("A.B","C"). An empty path has zero parts and adds
  // nothing.
  int count = CountParts(sectionPath, '.');
  for (int i = 1; i <= count; ++i) {
    std::string part = GetPart(sectionPath, i, '.');
    if (!IsSection(prefix, part)) AddSection(prefix, part);
    prefix = prefix.empty() ? part : prefix + "." + part;
  }
}

template <class T, class Get, class Add>
T TLcsXInifile::Read(const char* typeWord, const std::string& section, const std::string& key,
                     const T& defaultValue, Get get, Add add) {
  try {
    if (IsProperty(section, key)) return get();
    // Sections go first because the add needs its section to exist; writing the default lets later
    // reads find the key.
    ForceSections(section);
    add();
    return defaultValue;
  } catch (const ELcsError&) {
    ReportError(platform::FormatString(platform::LoadString(platform::StringId::ErrorReading), typeWord,
                                       section.c_str(), key.c_str()));
    return defaultValue;
  }
}

template <class T, class Set, class Add>
void TLcsXInifile::Write(const char* typeWord, const std::string& section, const std::string& key, const T&,
                         Set set, Add add) {
  // The existence check is outside the try, so a failure there reaches the caller.
  if (IsProperty(section, key)) {
    try {
      set();
    } catch (const ELcsError&) {
      ReportError(platform::FormatString(platform::LoadString(platform::StringId::ErrorWriting), typeWord,
                                         section.c_str(), key.c_str()));
      add();  // the key is still there, so this normally fails, and that reaches the caller
    }
    return;
  }
  ForceSections(section);
  add();
}

bool TLcsXInifile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) {
  // The store keeps booleans as integers: any nonzero value reads as true, and a default is added
  // as 1 or 0.
  return Read<bool>(
      "Boolean", section, key, defaultValue, [&] { return BooleanPropertyValue(section, key) != 0; },
      [&] { AddBooleanProperty(section, key, defaultValue ? 1 : 0); });
}

int32_t TLcsXInifile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) {
  return Read<int32_t>(
      "Integer", section, key, defaultValue, [&] { return IntegerPropertyValue(section, key); },
      [&] { AddIntegerProperty(section, key, defaultValue); });
}

std::string TLcsXInifile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) {
  return Read<std::string>(
      "Text", section, key, defaultValue, [&] { return TextPropertyValue(section, key); },
      [&] { AddTextProperty(section, key, defaultValue); });
}

void TLcsXInifile::WriteBool(const std::string& section, const std::string& key, bool value) {
  int32_t v = value ? 1 : 0;
  Write(
      "Boolean", section, key, v, [&] { SetBooleanPropertyValue(section, key, v); },
      [&] { AddBooleanProperty(section, key, v); });
}

void TLcsXInifile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  Write(
      "Integer", section, key, value, [&] { SetIntegerPropertyValue(section, key, value); },
      [&] { AddIntegerProperty(section, key, value); });
}

void TLcsXInifile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  Write(
      "Text", section, key, value, [&] { SetTextPropertyValue(section, key, value); },
      [&] { AddTextProperty(section, key, value); });
}

TPoint TLcsXInifile::ReadPoint(const std::string& section, const std::string& key, TPoint defaultValue) {
  std::string path = section + "." + key;
  // Reads X, then Y, under the subsection "section.key"; e.g. section "Form" and key "Pos" read
  // Form.Pos.X and Form.Pos.Y and create them when missing.
  return {ReadInteger(path, "X", defaultValue.x), ReadInteger(path, "Y", defaultValue.y)};
}

void TLcsXInifile::WritePoint(const std::string& section, const std::string& key, TPoint value) {
  std::string path = section + "." + key;
  WriteInteger(path, "X", value.x);
  WriteInteger(path, "Y", value.y);
}

void TLcsXInifile::SplitPath(const std::string& path, std::string& sectionPath, std::string& key) {
  // The last dotted part is the key and the rest is the section path; e.g. "A.B.C" gives section
  // "A.B" and key "C", and "A" gives section "" and key "A".
  int count = CountParts(path, '.');
  key = GetPart(path, count, '.');
  sectionPath = RemovePart(path, count, '.');
}

bool TLcsXInifile::SectionExists(const std::string& fullPath) {
  std::string section, key;
  SplitPath(fullPath, section, key);
  return IsSection(section, key);
}

bool TLcsXInifile::EraseSection(const std::string& fullPath) {
  std::string section, key;
  SplitPath(fullPath, section, key);
  if (!IsSection(section, key)) return false;
  RemoveSection(section, key);
  return true;
}

}  // namespace qor::support
