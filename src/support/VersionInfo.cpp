/*
 * Answers questions about a file's version block, which the constructor reads. When there is no
 * block every query gives 0, false or empty, except LocaleID, which throws. A string lookup takes
 * the code page of the language from the translation list, uses the pair to pick a string table,
 * and converts the found UTF-8 text to the system code page.
 */
#include "support/VersionInfo.h"

#include "platform/text/AnsiText.h"

namespace qor::support {

TVersionInfo::TVersionInfo(std::string fileName)
    : fileName_(std::move(fileName)), block_(platform::ReadVersionBlock(fileName_)) {}

int TVersionInfo::FileVersion(int part) const {
  // Parts 0..3 index the four version numbers; any other part gives 0.
  return block_ && part >= 0 && part < 4 ? block_->fileVersion[static_cast<std::size_t>(part)] : 0;
}

int TVersionInfo::ProductVersion(int part) const {
  return block_ && part >= 0 && part < 4 ? block_->productVersion[static_cast<std::size_t>(part)] : 0;
}

int TVersionInfo::TranslationCount() const { return block_ ? static_cast<int>(block_->translations.size()) : 0; }

int TVersionInfo::LocaleID(int index) const {
  // Without a block TranslationCount is 0, so every index throws.
  if (index < 0 || index >= TranslationCount()) throw std::out_of_range("TVersionInfo.GetLocaleID - index overflow");
  return block_->translations[static_cast<std::size_t>(index)].language;
}

bool TVersionInfo::HasLanguage(int language) const {
  if (!block_) return false;
  for (const auto& t : block_->translations)
    if (t.language == language) return true;
  return false;
}

int TVersionInfo::CodePage(int language) const {
  // Stays 0 when the language has no entry.
  int cp = 0;
  if (block_)
    for (const auto& t : block_->translations)
      if (t.language == language) cp = t.codePage;  // the last entry with that language
  return cp;
}

std::string TVersionInfo::Lookup(const char* key, int language) const {
  // HasLanguage also ensures that block_ is set before it is dereferenced below.
  if (!HasLanguage(language)) return {};
  // The table key pairs the language with the code page CodePage picks, so with repeated languages
  // only the last entry's table is searched.
  auto table = block_->strings.find({static_cast<uint16_t>(language), static_cast<uint16_t>(CodePage(language))});
  if (table == block_->strings.end()) return {};
  auto value = table->second.find(key);
  // Blocks hold UTF-8; texts inside the components are in the system code page.
  return value == table->second.end() ? std::string() : platform::ToAnsi(platform::FromUtf8(value->second));
}

std::string TVersionInfo::StandardString(int index, int language) const {
  // An index outside the key table gives empty text; e.g. index 2 reads "FileVersion".
  if (index < 0 || index >= static_cast<int>(std::size(kStandardKeys))) return {};
  return Lookup(kStandardKeys[index], language);
}

std::string TVersionInfo::ExtraString(int index, int language) const {
  if (index < 0 || index >= static_cast<int>(std::size(kExtraKeys))) return {};
  return Lookup(kExtraKeys[index], language);
}

bool TVersionInfo::FileFlag(int index) const {
  static constexpr uint32_t kBits[] = {platform::kFlagDebug,        platform::kFlagInfoInferred,
                                       platform::kFlagPatched,      platform::kFlagPreRelease,
                                       platform::kFlagPrivateBuild, platform::kFlagSpecialBuild};
  if (!block_ || index < 0 || index >= 6) return false;
  return (block_->fileFlags & kBits[index]) != 0;
}

}  // namespace qor::support
