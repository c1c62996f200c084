// A font of the test's own for the checks that are about text fitting its room ("every caption fits
// its button at the default size"): those need real glyphs of a known width, which the machine's font
// set does not promise (a desktop has other fonts first, a minimal server none, and the fallback then
// draws a wide box per character). The font is DejaVu Sans from its file, which the project's set-up
// installs; it is used whatever fontconfig finds or prefers.
#pragma once

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace qor::test {

inline constexpr const char* kTestFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Makes the test font the application's font, at the size the application had. False when the file
// is missing; the caller skips its fitting checks and says why.
inline bool UseTestFont() {
  static int id = QFontDatabase::addApplicationFont(kTestFontFile);
  if (id < 0) return false;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return false;
  QFont font = QApplication::font();
  font.setFamilies({families.first()});
  QApplication::setFont(font);
  return true;
}

// Back to the font the application started with.
class TestFontScope {
 public:
  TestFontScope() : saved_(QApplication::font()), ok_(UseTestFont()) {}
  ~TestFontScope() { QApplication::setFont(saved_); }
  TestFontScope(const TestFontScope&) = delete;
  TestFontScope& operator=(const TestFontScope&) = delete;
  bool ok() const { return ok_; }

 private:
  QFont saved_;
  bool ok_;
};

}  // namespace qor::test
