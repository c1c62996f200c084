/*
 * Writes a small ELF file whose .qor_version section holds a serialized version block. It then
 * checks that TVersionInfo reads the versions, translations, strings and flags from it. A file
 * without that section must answer with zeros, empty strings and a range error. The last test
 * checks TOSVersion on the running system and on a supplied NT 4 description.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../common/ElfBuilder.h"
#include "support/OSVersion.h"
#include "support/VersionInfo.h"

using namespace qor::support;
using qor::platform::VersionBlock;
namespace fs = std::filesystem;

namespace {

// A crafted binary with the given block, in a temporary folder.
class CraftedBinary {
 public:
  // The binary lives in its own mkdtemp folder, which the destructor removes.
  explicit CraftedBinary(const VersionBlock& block) {
    std::string t = (fs::temp_directory_path() / "qor-ver-XXXXXX").string();
    dir_ = ::mkdtemp(t.data());
    path_ = (dir_ / "libCrafted.so").string();
    std::ofstream(path_, std::ios::binary) << qor::testing::MakeElf({{".qor_version", block.Serialize()}});
  }
  ~CraftedBinary() { fs::remove_all(dir_); }
  const std::string& Path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
};

TEST(TVersionInfo, ReadsEveryPartOfABlock) {
  VersionBlock b;
  b.fileVersion = {1, 0, 2, 7};
  b.productVersion = {3, 4, 5, 6};
  b.fileFlags = qor::platform::kFlagPreRelease | qor::platform::kFlagSpecialBuild;
  // Language 1044 is listed twice, with code pages 1252 and 865. CodePage(1044) must return the
  // later one, 865, and the Norwegian strings are stored under that pair.
  b.translations = {{1044, 1252}, {1033, 1252}, {1044, 865}};
  b.strings[{1044, 865}]["FileDescription"] = "Seriell linje \xc3\xb8";  // UTF-8 in the block
  b.strings[{1033, 1252}]["FileDescription"] = "Serial line";
  b.strings[{1033, 1252}]["Project"] = "Plant";
  CraftedBinary bin(b);
  TVersionInfo v(bin.Path());
  ASSERT_TRUE(v.HasInfo());
  EXPECT_EQ(v.FileVersion(0), 1);
  EXPECT_EQ(v.FileVersion(3), 7);
  // Version parts are indexed 0 to 3; index 4 reads as 0 instead of throwing.
  EXPECT_EQ(v.FileVersion(4), 0);
  EXPECT_EQ(v.ProductVersion(1), 4);
  EXPECT_EQ(v.TranslationCount(), 3);
  EXPECT_EQ(v.LocaleID(0), 1044);
  EXPECT_EQ(v.LocaleID(1), 1033);
  try {
    // Unlike FileVersion, LocaleID throws out_of_range with a fixed message for any index at or
    // past TranslationCount.
    v.LocaleID(3);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "TVersionInfo.GetLocaleID - index overflow");
  }
  EXPECT_TRUE(v.HasLanguage(1033));
  EXPECT_FALSE(v.HasLanguage(2068));
  EXPECT_EQ(v.CodePage(1044), 865) << "the last entry of the language";
  // The text stored as UTF-8 must come back converted to the system code page, so the expected
  // bytes differ from the stored ones.
  EXPECT_EQ(v.StandardString(1, 1044), "Seriell linje \xf8") << "in the system code page";
  EXPECT_EQ(v.StandardString(1, 1033), "Serial line");
  // ExtraString reads a key outside the standard set. A missing key, a missing language or an
  // index past the standard keys all give an empty string.
  EXPECT_EQ(v.ExtraString(1, 1033), "Plant");
  EXPECT_EQ(v.StandardString(0, 1033), "") << "absent key";
  EXPECT_EQ(v.StandardString(1, 2068), "") << "absent language";
  EXPECT_EQ(v.StandardString(11, 1033), "");
  EXPECT_TRUE(v.FileFlag(3)) << "pre-release";
  EXPECT_TRUE(v.FileFlag(5)) << "special build";
  EXPECT_FALSE(v.FileFlag(0));
  EXPECT_FALSE(v.FileFlag(6));
}

TEST(TVersionInfo, FileWithoutBlockAnswersNothing) {
  // /bin/sh exists but has no version section.
  TVersionInfo v("/bin/sh");
  EXPECT_FALSE(v.HasInfo());
  EXPECT_EQ(v.FileVersion(0), 0);
  EXPECT_EQ(v.TranslationCount(), 0);
  EXPECT_EQ(v.StandardString(1, 1033), "");
  EXPECT_THROW(v.LocaleID(0), std::out_of_range);
}

TEST(TOSVersion, ThisSystemIsSupported) {
  TOSVersion os;
  EXPECT_EQ(os.Kind(), 3);
  EXPECT_EQ(os.VersionText().rfind("Linux ", 0), 0u);
  TOSVersion nt4({qor::platform::OsPlatform::WindowsNT, 4, 0, 1381, "Service Pack 3"});
  EXPECT_EQ(nt4.Kind(), 0);
}

}  // namespace
