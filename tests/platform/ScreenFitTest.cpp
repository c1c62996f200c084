// Where a window opens, and marks and link colours that read on light and dark palettes.
#include <gtest/gtest.h>

#include <QColor>
#include <QRect>
#include <cctype>
#include <string>

#include "platform/ui/ScreenFit.h"

namespace qor::ui {
namespace {

// One placement case: the saved frame, the screens' free areas with the primary first, and the
// frame FitOnScreen must return. The name becomes the test's name.
struct FitCase {
  const char* name;
  QRect frame;
  QList<QRect> screens;
  QRect expected;
};

// One laptop screen 1366x768 with a 24 px panel at the bottom, and a second monitor to its right.
const QRect kLaptop(0, 0, 1366, 744);
// Its left edge is the laptop's right edge, so the two areas touch but do not overlap.
const QRect kRight(1366, 0, 1920, 1050);

// Worked numbers: 50+700 = 750 passes the free bottom of 744, so y becomes 44. 1000+532 passes
// 1366, so x becomes 1366-532 = 834. Centring on the primary gives ((1366-532)/2, (744-600)/2) =
// (417, 72). In the straddling case, the top-left corner (1300,100) lies on the laptop, so the
// frame is pulled in to x 834 there.
const FitCase kFitCases[] = {
    {"on the screen: kept", QRect(100, 30, 532, 700), {kLaptop}, QRect(100, 30, 532, 700)},
    {"its bottom below the free area: moved up", QRect(100, 50, 532, 700), {kLaptop}, QRect(100, 44, 532, 700)},
    {"title bar above the top (0,0 before the frame): moved down", QRect(-1, -22, 534, 723), {kLaptop},
     QRect(0, 0, 534, 723)},
    {"saved as -1,-22 and larger than the free area: fitted", QRect(-1, -22, 534, 800), {kLaptop},
     QRect(0, 0, 534, 744)},
    {"off the right edge: pulled in", QRect(1000, 100, 532, 600), {kLaptop}, QRect(834, 100, 532, 600)},
    {"on a monitor that has gone: centred on the primary", QRect(2000, 100, 532, 600), {kLaptop},
     QRect(417, 72, 532, 600)},
    {"on the second monitor: kept there", QRect(2000, 100, 532, 600), {kLaptop, kRight}, QRect(2000, 100, 532, 600)},
    {"straddling two monitors: on the one with its corner", QRect(1300, 100, 532, 600), {kLaptop, kRight},
     QRect(834, 100, 532, 600)},
    {"800x600 screen, default window: shrunk to fit", QRect(0, 0, 532, 700), {QRect(0, 0, 800, 600)},
     QRect(0, 0, 532, 600)},
    {"no screen: untouched", QRect(-50, -50, 10, 10), {}, QRect(-50, -50, 10, 10)},
};

class FitOnScreenTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOnScreenTest, Places) {
  const FitCase& c = GetParam();
  // The primary screen is the list's first entry. With no screens, an empty QRect is passed, and
  // that case expects the frame back unchanged.
  EXPECT_EQ(FitOnScreen(c.frame, c.screens, c.screens.isEmpty() ? QRect() : c.screens.front()), c.expected);
}

// gtest accepts only letters, digits and underscores in test names, so every other character of
// the case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, FitOnScreenTest, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase>& c) {
                           std::string n;
                           for (const char* p = c.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Each palette pairs a base with the text drawn on it. The red mark laid on the base must change
// the base yet keep that text at a contrast ratio of at least 4.5:1.
TEST(PaletteMarksTest, AMarkKeepsTheTextOfItsBaseReadable) {
  const QColor red(220, 20, 20);
  const struct {
    QColor base, text;
  } palettes[] = {{Qt::white, Qt::black}, {QColor(0x2a, 0x2a, 0x2a), Qt::white}, {QColor(0x19, 0x19, 0x19), QColor(0xdd, 0xdd, 0xdd)}};
  for (const auto& p : palettes) {
    const QColor mark = MarkOn(p.base, red);
    EXPECT_NE(mark, p.base) << p.base.name().toStdString();
    EXPECT_GE(ContrastRatio(mark, p.text), 4.5) << p.base.name().toStdString() << " marked " << mark.name().toStdString();
  }
}

TEST(PaletteMarksTest, ALinkColourReadsOnEveryBackground) {
  const QColor blue(Qt::blue), red(Qt::red);
  // Blue already reads on a light face, so ReadableOn must hand it back as it is.
  EXPECT_EQ(ReadableOn(blue, QColor(0xef, 0xef, 0xef)), blue) << "blue on a light button face stays blue";
  for (const QColor& background : {QColor(0x35, 0x35, 0x35), QColor(Qt::black), QColor(0x20, 0x20, 0x40)})
    for (const QColor& wanted : {blue, red}) {
      const QColor c = ReadableOn(wanted, background);
      EXPECT_GE(ContrastRatio(c, background), 4.5) << wanted.name().toStdString() << " on " << background.name().toStdString();
      EXPECT_NEAR(c.hslHueF(), wanted.hslHueF(), 0.01) << "the hue stays";
    }
}

}  // namespace
}  // namespace qor::ui
