/*
 * Tests the messenger control's widgets under a Qt widget application, offscreen unless the
 * environment already names a platform. The covered widgets are the view's painted face, the
 * property page loading and applying fields through a property sheet, field alignment across
 * groups in two UI languages, the control handing its pages to a host through IPropertyPages, and
 * the about dialog's labels. The fixture creates one QApplication for the whole suite, and each
 * test resets the UI language when it finishes. Each test skips when the existing application
 * object is not a QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QValidator>
#include <QPushButton>
#include <cstdlib>

#include "../common/ProjectVersion.h"
#include "messenger/PostriderCtrl.h"
#include "messenger/PostriderWidgets.h"
#include "platform/resources/Resources.h"

using namespace qor::messenger;

namespace {

class PostriderWidgets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only sets the platform when it is unset, so a caller's own choice is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // These are static because QApplication keeps references to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "test_messenger";
    static char* argv[] = {name, nullptr};
    // The application is created once per process and never deleted, so later suites reuse it.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
  // Resets the language to 0 so a language chosen in one test does not leak into the next.
  void TearDown() override { qor::platform::SetUiLanguageForTesting(0); }
};

TEST_F(PostriderWidgets, FaceIsWhiteWithTheWordInTheMiddle) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a widget application";
  PostriderView view;
  view.resize(200, 60);
  // Renders the 200x60 view into an image; pixel (2,2) sits in the corner, away from any text.
  QImage img = view.grab().toImage();
  EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::white));
  int dark = 0;
  // Counts pixels with lightness below 128 in the central box x 60..139, y 15..44.
  for (int x = 60; x < 140; ++x)
    for (int y = 15; y < 45; ++y) dark += img.pixelColor(x, y).lightness() < 128;
  EXPECT_GT(dark, 20) << "the text is drawn around the centre";
  int outside = 0;
  // The leftmost 40-pixel strip over the full height must contain no dark pixel.
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 60; ++y) outside += img.pixelColor(x, y).lightness() < 128;
  EXPECT_EQ(outside, 0);
}

TEST_F(PostriderWidgets, PropertyPageLoadsAndAppliesTheFourFields) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a widget application";
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageEnglish);
  qor::com::ComPtr<CPostriderCtrl> c(new CPostriderCtrl);
  c->SetRemoteComputerAndPortName("pc2:5001");
  auto* page = new CPostriderPropPage;
  EXPECT_EQ(page->Caption().toStdString(), "General");
  // Apply starts disabled because the page is not yet marked modified after loading.
  qor::ui::PropertySheet sheet(*c.Get(), {page});
  EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
  CPostriderPropPage& p = *page;
  EXPECT_EQ(p.RemoteEdit->text().toStdString(), "pc2:5001") << "loaded through the dispatch interface";
  EXPECT_EQ(p.TimeoutEdit->text().toStdString(), "60");
  // validate needs a position argument; "12a" must not be Acceptable for the timeout field.
  int pos = 0;
  QString typed = "12a";
  EXPECT_NE(p.TimeoutEdit->validator()->validate(typed, pos), QValidator::Acceptable) << "digits only";
  p.TimeoutEdit->setText("15");
  p.QueueEdit->setText("3");
  // Marks the page modified explicitly before Apply's state is checked.
  p.SetModified(true);
  EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
  sheet.ApplyButton()->click();
  // Applying clears the page's modified flag, writes both numbers to the control and flags the
  // control as modified.
  EXPECT_FALSE(p.IsModified());
  EXPECT_EQ(c->SendTimeout(), 15);
  EXPECT_EQ(c->QueueSizeThreshold(), 3);
  EXPECT_TRUE(c->IsModified());
  EXPECT_FALSE(p.TlsCheck->isChecked());
  // The TLS box stayed unchecked, so the control's TLS setting is still false.
  EXPECT_FALSE(c->Tls()) << "TLS untouched: not applied";
  // These paths do not exist. Apply must still store them and switch TLS on, leaving the control
  // to report the failure in TlsError.
  p.TlsCertificateEdit->setText("/nonexistent/a.pem");
  p.TlsKeyEdit->setText("/nonexistent/a.key");
  p.TlsCaEdit->setText("/nonexistent/ca.pem");
  p.TlsCheck->setChecked(true);
  p.SetModified(true);
  sheet.ApplyButton()->click();
  EXPECT_TRUE(c->Tls());
  EXPECT_EQ(c->TlsCa(), "/nonexistent/ca.pem");
  EXPECT_NE(c->TlsError(), "") << "files that cannot be used are the control's to report";
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageNorwegian);
  // A page built after switching language takes its caption from the new language.
  EXPECT_EQ(CPostriderPropPage().Caption().toStdString(), "Generell");
}

// The Receive group's field starts and ends where the Send group's address field does, in both
// languages (the labels differ in width).
TEST_F(PostriderWidgets, PropertyPageFieldsLineUpAcrossTheGroups) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a widget application";
  for (int language : {qor::platform::kLanguageEnglish, qor::platform::kLanguageNorwegian}) {
    qor::platform::SetUiLanguageForTesting(language);
    CPostriderPropPage page;
    // Width is at least 420 so both languages get the same room.
    page.resize(page.sizeHint().expandedTo(QSize(420, 0)));
    page.grab();  // lays the page out as shown
    // Maps each edit's origin into page coordinates so edits inside different group boxes can be
    // compared.
    auto left = [&page](QWidget* w) { return w->mapTo(&page, QPoint(0, 0)).x(); };
    EXPECT_EQ(left(page.LocalEdit), left(page.RemoteEdit)) << language;
    EXPECT_EQ(left(page.LocalEdit) + page.LocalEdit->width(), left(page.RemoteEdit) + page.RemoteEdit->width())
        << language;
    EXPECT_EQ(left(page.RemoteEdit), left(page.TimeoutEdit)) << language;
    EXPECT_EQ(left(page.RemoteEdit), left(page.TlsCertificateEdit)) << language;
  }
}

// A host asks the control for its pages (IPropertyPages) and shows them in a sheet titled with the
// control's name.
TEST_F(PostriderWidgets, OffersItsPagesToAHostsSheetTitledWithTheControl) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a widget application";
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageEnglish);
  qor::com::ComPtr<CPostriderCtrl> c(new CPostriderCtrl);
  qor::com::ComPtr<qor::ui::IPropertyPages> pages;
  // ASSERT stops the test if the interface query fails, since pages would be empty.
  ASSERT_EQ(c.As(qor::ui::IID_IPropertyPages, pages), qor::automation::S_OK);
  std::vector<qor::ui::PropertyPage*> made = pages->CreatePropertyPages();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->objectName().toStdString(), "PostriderPropPage");
  // The English title appends " Properties" to the given name, while the Norwegian one at 119
  // prefixes "Egenskaper for ".
  qor::ui::PropertySheet sheet(*c.Get(), made, nullptr, "Postrider Control");
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Postrider Control Properties");
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageNorwegian);
  qor::ui::PropertySheet norwegian(*c.Get(), pages->CreatePropertyPages(), nullptr, "Postrider Control");
  EXPECT_EQ(norwegian.windowTitle().toStdString(), "Egenskaper for Postrider Control");
}

TEST_F(PostriderWidgets, AboutBoxReadsTheRegisteredLibrary) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a widget application";
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageEnglish);
  CPostriderAboutDlg about;
  EXPECT_EQ(about.Label269->text().toStdString(), "Postrider - Postrider messenger control")
      << "the translation of the UI's language";
  EXPECT_EQ(about.windowTitle().toStdString(), "About Postrider");
  // rfind at position 0 returning 0 checks that the label text begins with the formatted version
  // string.
  EXPECT_EQ(about.Label268->text().toStdString().rfind(
                qor::testing::ProjectVersion("Version %d.%02d Update %d Build %d, 20"), 0),
            0u)
      << about.Label268->text().toStdString();
  EXPECT_EQ(about.Label267->text().toStdString(), qor::testing::ProjectVersion("Product version %d.%02d Update %d"));
  EXPECT_EQ(about.Label265->text().toStdString(), "Project: Qor");
  EXPECT_EQ(about.Label211->text().toStdString(), "https://www.qor-automation.example");
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageNorwegian);
  CPostriderAboutDlg norwegian;
  EXPECT_EQ(norwegian.Label269->text().toStdString(), "Postrider - Postrider meldingskontroll");
}

}  // namespace
