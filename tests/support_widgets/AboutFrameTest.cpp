// The about frames rendered offscreen from real and crafted binaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "../common/ElfBuilder.h"
#include "platform/resources/Resources.h"
#include "platform/version/VersionBlock.h"
#include "support/AboutFrame.h"

using namespace qor::support;
using qor::platform::VersionBlock;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder. The suite creates the single QApplication if none
// exists and sets an English UI before any frame is built.
class AboutFrame : public ::testing::Test {
 protected:
  // QApplication keeps references to argc and argv, so they are static here and outlive the
  // application object.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_support_widgets";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    // The English texts expected below assume 1033. A test that switches the language sets it back
    // to 1033 at its end.
    qor::platform::SetUiLanguageForTesting(1033);
  }
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "qor-about-XXXXXX").string();
    dir_ = ::mkdtemp(t.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Crafted(const VersionBlock& b) {
    // Every call writes the same file name, so SetProgramName on the returned path reads the
    // newest block.
    std::string path = (dir_ / "libCrafted.so").string();
    std::ofstream(path, std::ios::binary) << qor::testing::MakeElf({{".qor_version", b.Serialize()}});
    return path;
  }
  // Fixed versions, plus the same four strings for each translation: Norwegian text for language
  // 1044 and English text for any other language.
  static VersionBlock Block(std::vector<qor::platform::Translation> translations, uint32_t flags = 0) {
    VersionBlock b;
    b.fileVersion = {1, 0, 2, 7};
    b.productVersion = {1, 0, 3, 9};
    b.fileFlags = flags;
    b.translations = translations;
    for (auto t : translations) {
      auto& s = b.strings[{t.language, t.codePage}];
      s["FileDescription"] = t.language == 1044 ? "Seriell linje" : "Serial line";
      s["LegalCopyright"] = "(C) Qor";
      s["Date"] = "2026-12-13";
      s["Project"] = t.language == 1044 ? "Anlegg" : "Plant";
    }
    return b;
  }
  static std::string Text(QLabel* l) { return l->text().toStdString(); }
  fs::path dir_;
};

TEST_F(AboutFrame, RendersARealLibraryOffscreen) {
  TFrameAbout frame(nullptr, QORLCS_LIBRARY);
  frame.resize(420, 150);
  // grab renders the widget into an image without showing it on screen.
  QImage shot = frame.grab().toImage();  // kept in the temp folder, never in the repository
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((dir_ / "about.png").string())));
  EXPECT_EQ(Text(frame.LabelName), "QorLcs layered config store") << "the English translation for an English UI";
  // Only the start of the version line is compared, because the rest comes from the library's own
  // block.
  EXPECT_EQ(Text(frame.LabelVersion).rfind("Version 0.1 update 0 build 0, 20", 0), 0u) << Text(frame.LabelVersion);
  EXPECT_EQ(Text(frame.LabelProductVersion), "Product version 0.1 update 0");
  EXPECT_EQ(Text(frame.LabelCopyright), "Copyright (C) 2026 Qor Automation");
  EXPECT_EQ(Text(frame.LabelProject), "Project Qor");
  EXPECT_EQ(Text(frame.LabelWebLink), "https://www.qor-automation.example");
  EXPECT_EQ(frame.LabelWebLink->toolTip().toStdString(), "Go to web site");
  EXPECT_EQ(frame.LabelWebLink->cursor().shape(), Qt::PointingHandCursor);
  // Each label's object name matches its member name, which is what findChild relies on.
  EXPECT_EQ(frame.findChild<QLabel*>("LabelVersion"), frame.LabelVersion) << "hosts find elements by name";
}

TEST_F(AboutFrame, LanguageFlagsAndFallbacks) {
  TFrameAbout frame(nullptr, Crafted(Block({{1033, 1252}})));
  EXPECT_EQ(Text(frame.LabelName), "Serial line");
  // fileVersion {1,0,2,7} reads as "1.0 update 2 build 7", followed by the Date string. For
  // productVersion {1,0,3,9} the build part 9 is dropped.
  EXPECT_EQ(Text(frame.LabelVersion), "Version 1.0 update 2 build 7, 2026-12-13");
  EXPECT_EQ(Text(frame.LabelProductVersion), "Product version 1.0 update 3");
  EXPECT_EQ(Text(frame.LabelProject), "Project Plant");

  // The pre-release flag adds "Beta" after the build number.
  frame.SetProgramName(Crafted(Block({{1044, 1252}, {1033, 1252}}, qor::platform::kFlagPreRelease)));
  EXPECT_EQ(Text(frame.LabelName), "Serial line") << "the translation of the UI's language, listed first or not";
  EXPECT_EQ(Text(frame.LabelVersion), "Version 1.0 update 2 build 7 Beta, 2026-12-13");
  frame.SetProgramName(Crafted(Block({{1044, 1252}})));
  EXPECT_EQ(Text(frame.LabelName), "Seriell linje") << "without an English translation, Norwegian as before";

  frame.SetProgramName(Crafted(Block({{2068, 1252}, {1033, 1252}})));
  EXPECT_EQ(Text(frame.LabelName), "Serial line") << "2068 has no strings of its own here";

  // A file with no version block shows its own name and leaves the other labels empty. The error
  // is stored in LastError rather than thrown.
  frame.SetProgramName("/bin/sh");
  EXPECT_EQ(Text(frame.LabelName), "/bin/sh");
  EXPECT_TRUE(frame.LabelVersion->text().isEmpty());
  EXPECT_TRUE(frame.LabelCopyright->text().isEmpty());
  EXPECT_EQ(frame.LastError(), "TFrameAbout.SetProgramName - /bin/sh has no versioninfo");

  frame.SetProgramName("no-such-program.exe");
  EXPECT_EQ(Text(frame.LabelName), "no-such-program.exe");
  EXPECT_EQ(frame.LastError(), "TFrameAbout.SetProgramName - no-such-program.exe not found");

  // SilentFallback shows the same fallback but leaves LastError empty.
  TFrameAbout silent(nullptr, "no-such-program.exe", TFrameAbout::Lookup::SilentFallback);
  EXPECT_EQ(Text(silent.LabelName), "no-such-program.exe");
  EXPECT_EQ(silent.LastError(), "") << "the silent copy gives no message";

  // An empty translation list is handled the same way as a missing block.
  frame.SetProgramName(Crafted(Block({})));
  EXPECT_TRUE(frame.LabelVersion->text().isEmpty()) << "no translation at all falls back too";
}

// A Norwegian UI reads the Norwegian translation, Nynorsk next, then the first listed.
TEST_F(AboutFrame, NorwegianUiChoosesTheNorwegianTranslation) {
  qor::platform::SetUiLanguageForTesting(1044);
  TFrameAbout frame(nullptr, Crafted(Block({{1033, 1252}, {1044, 1252}})));
  EXPECT_EQ(Text(frame.LabelName), "Seriell linje");
  frame.SetProgramName(Crafted(Block({{1033, 1252}})));
  EXPECT_EQ(Text(frame.LabelName), "Serial line");
  // The classic date label's wording follows the chosen translation: "Dato" while the Norwegian UI
  // picks 1044, and "Date" after the UI returns to 1033 and the file is read again.
  TFrameAboutClassic classic(nullptr, Crafted(Block({{1033, 1252}, {1044, 1252}})));
  EXPECT_EQ(Text(classic.LabelDate), "Dato: 2026-12-13");
  qor::platform::SetUiLanguageForTesting(1033);
  classic.SetProgramName(Crafted(Block({{1033, 1252}, {1044, 1252}})));
  EXPECT_EQ(Text(classic.LabelDate), "Date: 2026-12-13");
}

TEST_F(AboutFrame, ClassicFrameTextsAndMissingFile) {
  TFrameAboutClassic frame(nullptr, Crafted(Block({{1044, 1252}}, qor::platform::kFlagPreRelease)));
  // The classic version line spells out update and build with colons and has no date. The
  // pre-release flag again adds "Beta".
  EXPECT_EQ(Text(frame.LabelVersion), "Versjon 1.0 Oppdatering: 2 Bygg: 7 Beta");
  EXPECT_EQ(Text(frame.LabelDate), "Dato: 2026-12-13");
  EXPECT_EQ(Text(frame.LabelProject), "Prosjekt Anlegg");
  frame.SetProgramName(Crafted(Block({{1033, 1252}})));
  EXPECT_EQ(Text(frame.LabelVersion), "Version 1.0 Update: 2 Build: 7");
  EXPECT_EQ(Text(frame.LabelDate), "Date: 2026-12-13");
  try {
    // Unlike TFrameAbout, which records a missing file in LastError, the classic frame throws
    // runtime_error with its own message.
    frame.SetProgramName("missing.exe");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "TFrameAbout.SetProgramName - program missing.exe not found");
  }
}

}  // namespace
