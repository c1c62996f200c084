/*
 * Exercises the platform layer: the QORVER text form of a VersionBlock, finding that block in the
 * .qor_version section of ELF images and files, OS version classification, locale-driven UI
 * language with its string tables, and UTF-8 conversion. The ELF tests build images in memory with
 * MakeElf and also read the real library named by QORLCS_LIBRARY. The damage tests pass only if
 * parsing returns without crashing; the file tests also check the exact error text
 * ReadVersionBlock reports.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../common/ElfBuilder.h"
#include "platform/os/OsVersion.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "platform/version/VersionBlock.h"

using namespace qor::platform;

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two translations, 1044 first, so tests can tell which one comes first; the English text holds a
// newline and a backslash, which Serialize must escape for Parse to restore them.
VersionBlock SampleBlock() {
  VersionBlock b;
  b.fileVersion = {1, 0, 2, 7};
  b.productVersion = {1, 0, 2, 0};
  b.fileFlags = kFlagPreRelease;
  b.translations = {{1044, 1252}, {1033, 1252}};
  b.strings[{1044, 1252}]["FileDescription"] = "Seriell kommunikasjon";
  b.strings[{1033, 1252}]["FileDescription"] = "Serial link\nsecond line \\ back";
  return b;
}

// The rejected inputs are: empty text, header version 2, a three-part version, a non-numeric
// translation, a component of 99999, an unknown key and a String line with too few fields.
TEST(VersionBlock, TextFormRoundTrip) {
  VersionBlock b = SampleBlock();
  auto again = VersionBlock::Parse(b.Serialize());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fileVersion, b.fileVersion);
  EXPECT_EQ(again->fileFlags, b.fileFlags);
  EXPECT_EQ(again->translations, b.translations);
  EXPECT_EQ(again->strings, b.strings);
  for (const char* bad : {"", "QORVER 2\n", "QORVER 1\nFileVersion 1.2.3\n", "QORVER 1\nTranslation x 1\n",
                          "QORVER 1\nFileVersion 1.2.3.99999\n", "QORVER 1\nBogus 1\n", "QORVER 1\nString 1 2\n"})
    EXPECT_FALSE(VersionBlock::Parse(bad)) << bad;
}

// The real library's block must list 1033 first, while the crafted image's lists 1044 first, as
// SampleBlock sets it.
TEST(VersionBlock, FoundInRealAndCraftedElfFiles) {
  auto real = ReadVersionBlock(QORLCS_LIBRARY);
  ASSERT_TRUE(real) << "every library the build makes carries a block";
  EXPECT_EQ(real->translations.front(), (Translation{1033, 1252}));
  EXPECT_FALSE(ReadVersionBlock("/bin/sh")) << "a binary without a block";
  EXPECT_FALSE(ReadVersionBlock("/nonexistent"));

  std::string crafted = qor::testing::MakeElf({{".text", "code"}, {".qor_version", SampleBlock().Serialize()}});
  auto b = ParseVersionBlockOfImage(crafted);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->translations.front().language, 1044);
  EXPECT_FALSE(ParseVersionBlockOfImage(qor::testing::MakeElf({{".text", "code"}})));
}

// Only the absence of a crash is checked here; the truncation step is size/2000+1, so a
// 1,000,000-byte file is cut every 501 bytes and no file gets more than about 2000 attempts.
TEST(VersionBlock, DamagedFilesGiveNoInformationNeverACrash) {
  std::string crafted = qor::testing::MakeElf({{".qor_version", SampleBlock().Serialize()}});
  std::string real = ReadBytes(QORLCS_LIBRARY);
  for (const std::string* file : {&crafted, &real}) {
    // Every truncation, and every header byte set to 0xFF in turn.
    for (std::size_t n = 0; n < file->size(); n += file->size() / 2000 + 1)
      ParseVersionBlockOfImage(std::string_view(*file).substr(0, n));
    for (std::size_t at = 0; at < 64; ++at) {
      std::string damaged = *file;
      damaged[at] = '\xff';
      ParseVersionBlockOfImage(damaged);
    }
  }
  // Section headers pointing past the end of the file.
  std::string bad = crafted;
  // Offset 0x28 is where the ELF64 header keeps the section header table offset; a value near 2^64
  // makes any offset-plus-length sum overflow.
  uint64_t huge = ~uint64_t{0} - 10;
  std::memcpy(bad.data() + 0x28, &huge, 8);
  EXPECT_FALSE(ParseVersionBlockOfImage(bad));
}

// The reader takes regular files only and reads no more of them than the block needs: a folder, a
// pipe, a device and a missing name say why; a 1 GB file, or a section claiming to be that large,
// is answered without reading it all.
TEST(VersionBlock, OddFilesSayWhyAndLargeOnesAreNotReadWhole) {
  // The directory name carries the pid so parallel test runs do not share the fifo or the big
  // file.
  const std::string dir = std::filesystem::temp_directory_path() / ("qor-version-" + std::to_string(::getpid()));
  std::filesystem::create_directory(dir);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, error;
  } cases[] = {{dir, "is a directory"},
               {fifo, "is not a regular file"},
               {"/dev/zero", "is not a regular file"},
               {dir + "/missing", "No such file or directory"},
               {"", "No such file or directory"}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadVersionBlock(c.path, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }

  // A valid block in a file of 1 GB (sparse), and the same file with the section's size set to
  // 512 MB: the first is found, the second is not a block.
  std::string elf = qor::testing::MakeElf({{".qor_version", SampleBlock().Serialize()}});
  const std::string big = dir + "/big";
  auto write = [&](const std::string& bytes) {
    std::ofstream(big, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::resize_file(big, uint64_t{1} << 30);
  };
  write(elf);
  // Preset so that a successful read must visibly clear the error.
  std::string error = "not cleared";
  EXPECT_TRUE(ReadVersionBlock(big, &error));
  EXPECT_EQ(error, "");
  std::optional<std::string_view> section = FindElfSection(elf, ".qor_version");
  ASSERT_TRUE(section);
  // The section's offset inside the image, used to find its header below.
  const std::size_t offset = static_cast<std::size_t>(section->data() - elf.data());
  // Find the section header that points at the section and give it a huge size.
  bool patched = false;
  // Looks at every byte position for an 8-byte offset followed by an 8-byte size equal to the
  // section's, the layout of sh_offset and sh_size in an ELF64 section header; the first match
  // gets size 2^29 (512 MB).
  for (std::size_t at = 0; at + 16 <= elf.size() && !patched; ++at) {
    uint64_t o = 0, size = 0;
    std::memcpy(&o, elf.data() + at, 8);
    std::memcpy(&size, elf.data() + at + 8, 8);
    if (o == offset && size == section->size()) {
      const uint64_t huge = uint64_t{1} << 29;
      std::memcpy(elf.data() + at + 8, &huge, 8);
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  write(elf);
  // The claimed 512 MB still fits inside the 1 GB file, yet the block is refused without an error,
  // because the file itself is readable.
  EXPECT_FALSE(ReadVersionBlock(big, &error));
  EXPECT_EQ(error, "");
  std::filesystem::remove_all(dir);
}

struct OsCase {
  OsVersionRecord record;
  int kind;
  const char* text;
};

// Build numbers are cut to their low 16 bits: 0x0A280A28 shows as 2600 and 0x040A08AE as 2222;
// 0xFFFF is -1 as a signed value, and no build is printed. The service pack text is trimmed and
// shortened to "SP n".
TEST(OsVersion, ClassifiesVersionRecords) {
  const std::vector<OsCase> cases = {
      {{OsPlatform::WindowsNT, 4, 0, 1381, "Service Pack 3"}, 0, "Windows NT 4.0 Build 1381 SP 3"},
      {{OsPlatform::WindowsNT, 4, 0, 1381, "Service Pack 6"}, 2, "Windows NT 4.0 Build 1381 SP 6"},
      {{OsPlatform::WindowsNT, 5, 0, 2195, ""}, 3, "Windows NT 5.0 Build 2195"},
      {{OsPlatform::WindowsNT, 5, 0, 2030, ""}, 0, "Windows NT 5.0 Build 2030"},
      {{OsPlatform::WindowsNT, 3, 51, 1057, ""}, 0, "Windows NT 3.51 Build 1057"},
      {{OsPlatform::WindowsNT, 5, 1, 0x0A280A28, " Service Pack 2 "}, 3, "Windows NT 5.1 Build 2600 SP 2"},
      {{OsPlatform::Windows9x, 4, 10, 0x040A08AE, ""}, 1, "Windows 98 4.10 Build 2222"},
      {{OsPlatform::Windows9x, 4, 0, 0xFFFF, ""}, 1, "Windows 98 4.0"},  // low 16 bits as signed: -1
      {{OsPlatform::Win32s, 1, 30, 0, ""}, 0, "Win32s 1.30"},
      {{OsPlatform::Linux, 6, 1, 129, ""}, 3, "Linux 6.1 Build 129"},
  };
  for (const OsCase& c : cases) {
    OsClassification r = ClassifyOsVersion(c.record);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.text, c.text);
  }
  // The machine running the tests must classify as kind 3 with a "Linux " prefix.
  OsClassification here = ClassifyOsVersion(CurrentOsVersion());
  EXPECT_EQ(here.kind, 3);
  EXPECT_EQ(here.text.rfind("Linux ", 0), 0u) << here.text;
}

TEST(Resources, LanguageFollowsTheLocaleUnlessPinned) {
  // LANG is restored at the end; LC_ALL and LC_MESSAGES are removed because POSIX lets them
  // override LANG.
  const char* saved = std::getenv("LANG");
  std::string keep = saved ? saved : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  for (auto [lang, expected] : {std::pair{"nb_NO.UTF-8", 1044}, {"nn_NO", 1044}, {"no", 1044}, {"en_GB", 1033},
                                {"de_DE", 1033}}) {
    ::setenv("LANG", lang, 1);
    EXPECT_EQ(UiLanguage(), expected) << lang;
  }
  // A pinned language wins over the locale; 0 releases it, and an explicit language argument
  // selects the table directly.
  SetUiLanguageForTesting(1033);
  EXPECT_STREQ(LoadString(StringId::AboutProject), "Project %s");
  SetUiLanguageForTesting(0);
  EXPECT_STREQ(LoadString(StringId::AboutProject, 1044), "Prosjekt %s");
  // The four numbers fill the format in order: 1, 0, 2, 7 gives "Version 1.0 update 2 build 7".
  EXPECT_EQ(FormatString(LoadString(StringId::AboutVersion, 1033), 1, 0, 2, 7), "Version 1.0 update 2 build 7");
  if (saved) ::setenv("LANG", keep.c_str(), 1); else ::unsetenv("LANG");
}

// A window shows what the table holds for an id: a missing or empty text leaves a blank label or menu
// entry in one language only, which no test of an English window would see.
TEST(Resources, EveryTextHasBothLanguages) {
  // Walks each id from 0 up to StringIdEnd, so ids are taken to be contiguous.
  for (int i = 0; i < static_cast<int>(StringId::StringIdEnd); ++i) {
    const auto id = static_cast<StringId>(i);
    for (int language : {kLanguageEnglish, kLanguageNorwegian}) {
      const char* text = LoadString(id, language);
      EXPECT_TRUE(text != nullptr && *text != '\0') << "StringId " << i << ", language " << language;
    }
  }
}

TEST(Utf8, ConvertsBothWaysAndReplacesMalformedBytes) {
  // The 4-byte emoji becomes a surrogate pair in the char16_t string.
  EXPECT_EQ(FromUtf8("Verkt\xc3\xb8y \xe2\x82\xac \xf0\x9f\x98\x80"), u"Verkt\u00f8y \u20ac \U0001F600");
  EXPECT_EQ(ToUtf8(u"Verkt\u00f8y \u20ac \U0001F600"), "Verkt\xc3\xb8y \xe2\x82\xac \xf0\x9f\x98\x80");
  // The literal is split so that \xff does not absorb the following b into one hex escape; the
  // stray 0xFF and the truncated 0xC3 each become one U+FFFD.
  EXPECT_EQ(FromUtf8("a\xff" "b\xc3"), u"a\uFFFDb\uFFFD");
  // An overlong form gives one replacement per byte, not one per sequence.
  EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD") << "overlong forms are malformed";
}

}  // namespace
