// The ini-style facade over one store object: a section given as a dotted path, a key, typed reads
// with a default (a miss writes the default, so the document ends up holding every key) and typed
// writes. Failures inside reads go to the error callback; other failures reach the caller.
#pragma once

#include <string>

#include "support/XLcs.h"

namespace qor::support {

struct TPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

class TLcsXInifile : public TXLcs {
 public:
  // Creates the store object and names it (the controls pass their own name). Throws ELcsError when
  // the store class cannot be created.
  explicit TLcsXInifile(const std::string& storeName = "XLcs");

  std::string GetXml();
  // A non-empty document replaces the content (a refused one is reported as "LcsXml error for
  // <store name>"); an empty text empties the store and keeps its name.
  void SetXml(const std::string& document);
  void ForceSections(const std::string& sectionPath);

  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue);
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  virtual TPoint ReadPoint(const std::string& section, const std::string& key, TPoint defaultValue);
  virtual void WritePoint(const std::string& section, const std::string& key, TPoint value);

  static void SplitPath(const std::string& path, std::string& sectionPath, std::string& key);
  bool SectionExists(const std::string& fullPath);
  bool EraseSection(const std::string& fullPath);

 private:
  template <class T, class Get, class Add>
  T Read(const char* typeWord, const std::string& section, const std::string& key, const T& defaultValue, Get get,
         Add add);
  template <class T, class Set, class Add>
  void Write(const char* typeWord, const std::string& section, const std::string& key, const T& value, Set set,
             Add add);
};

}  // namespace qor::support
