// The version information of an executable or library file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/version/VersionBlock.h"

namespace qor::support {

class TVersionInfo {
 public:
  // Standard keys 0..10 and extra keys 0..3.
  static constexpr const char* kStandardKeys[] = {"CompanyName",      "FileDescription", "FileVersion",
                                                  "InternalName",     "LegalCopyright",  "OriginalFilename",
                                                  "ProductName",      "ProductVersion",  "Comments",
                                                  "PrivateBuild",     "SpecialBuild"};
  static constexpr const char* kExtraKeys[] = {"Date", "Project", "WebAddress", "EMail"};

  explicit TVersionInfo(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  bool HasInfo() const { return block_.has_value(); }
  int FileVersion(int part) const;
  int ProductVersion(int part) const;
  int TranslationCount() const;
  // Throws std::out_of_range "TVersionInfo.GetLocaleID - index overflow" past the last entry.
  int LocaleID(int index) const;
  bool HasLanguage(int language) const;
  int CodePage(int language) const;
  // Texts in the system code page (Windows-1252).
  std::string StandardString(int index, int language) const;
  std::string ExtraString(int index, int language) const;
  // 0 debug, 1 information inferred, 2 patched, 3 pre-release, 4 private build, 5 special build.
  bool FileFlag(int index) const;

 private:
  std::string Lookup(const char* key, int language) const;
  std::string fileName_;
  std::optional<platform::VersionBlock> block_;
};

}  // namespace qor::support
