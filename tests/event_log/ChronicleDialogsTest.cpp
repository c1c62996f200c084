// ChronicleNT3X's windows on the offscreen platform: the configuration dialog, the four property
// pages in their sheet, the event information window, the about box, and the popup menu entries and
// double click that open them. Choosers and modal runs are answered by script.
#include <QDialogButtonBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QtTest/QTest>

#include "ChronicleFixture.h"
#include "event_log/Configuration.h"
#include "event_log/EventInfo.h"
#include "event_log/PropertyPages.h"
#include "platform/ui/OleColor.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;
using qor::ui::Answer;

namespace {

// The one child of that class; the page classes have no meta-object of their own, so findChild<> would
// take any widget.
template <class T>
T* Child(QObject& parent) {
  // Returns the first descendant widget whose dynamic type is T, searching by RTTI rather than by
  // meta-object.
  for (QWidget* w : parent.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  // Records a failure that does not stop the test; callers get nullptr.
  ADD_FAILURE() << "no such child";
  return nullptr;
}

// Uses the answerDialog hook from ChronicleTest, which receives each dialog that would run modally
// and returns its result code.
class Dialogs : public ChronicleTest {
 protected:
  // Opens the dialog through the menu entry and lets `act` work it while it is "modal".
  void Configure(const std::function<void(TfrmConfiguration&)>& act) {
    answerDialog = [&](QDialog& d) {
      auto* dlg = dynamic_cast<TfrmConfiguration*>(&d);
      EXPECT_NE(dlg, nullptr);
      if (!dlg) return 0;
      dlg->show();  // loads from the control, as showing does
      act(*dlg);
      // The result set by the OK or Cancel click inside act is handed back as the outcome of the
      // modal run.
      const int result = dlg->result();
      dlg->hide();
      return result;
    };
    // The popup menu entry opens the dialog, which reaches the hook set above.
    List().MenuEntries()[TEventListView::ConfigurationEntry]->trigger();
    answerDialog = nullptr;
  }
};

// A named system colour is shown by its name and any other colour as $ followed by eight hex
// digits; 20000 events appear as 10000 because of the spin box's range.
TEST_F(Dialogs, ConfigurationShowsTheControlsValuesInItsOwnShape) {
  control->SetBackColor(qor::ui::kColorWindow);
  control->SetFontColor(0x00804020);
  List().SetMaxNoOfEvents(20000);
  List().SetTimeFormat("hh:nn");
  Configure([](TfrmConfiguration& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Configuration");
    EXPECT_EQ(d.size(), QSize(543, 304));
    EXPECT_EQ(d.gbFonts->edtBackColor->text().toStdString(), "clWindow");
    EXPECT_EQ(d.gbFonts->edtFontColor->text().toStdString(), "$00804020");
    EXPECT_EQ(d.spnEventlogSize->value(), 10000) << "clamped by the range";
    EXPECT_EQ(d.spnEventlogSize->singleStep(), 25);
    EXPECT_EQ(d.edtTimeFormat->text().toStdString(), "hh:nn");
    EXPECT_TRUE(d.chkEnablePopupDelete->isChecked());
    EXPECT_TRUE(d.btnOK->isDefault());
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(List().MaxNoOfEvents(), 20000) << "Cancel applies nothing";
}

TEST_F(Dialogs, OkWithoutChangesKeepsTheFontAndTheColours) {
  control->SetBackColor(qor::ui::kColorWindow);
  control->SetFontColor(0x00804020);
  control->SetFontName("Some Font That Is Not Installed");
  // Empties the recorder first, so the check at 395 sees only what OK produced.
  rec.Take();
  Configure([](TfrmConfiguration& d) { QTest::mouseClick(d.btnOK, Qt::LeftButton); });
  EXPECT_EQ(control->BackColor(), qor::ui::kColorWindow);
  EXPECT_EQ(control->FontColor(), 0x00804020u);
  EXPECT_EQ(control->FontName(), "Some Font That Is Not Installed");
  EXPECT_TRUE(rec.Take().empty()) << "nothing changed, nothing reported";
}

// The second argument of each scripted answer is the text the chooser is expected to be opened
// with. This checks that the colour chooser is preset to the current back colour resolved to six
// hex digits, and the font chooser to the current font.
TEST_F(Dialogs, ChoosersPresetAndOkAppliesInOrder) {
  control->SetBackColor(qor::ui::kColorWindow);
  prompts.AnswerColor(0x00C0C0C0, "color " + [] {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", qor::ui::ToColorRef(qor::ui::ResolveOleColor(qor::ui::kColorWindow)));
    return std::string(buf);
  }());
  prompts.AnswerFont(qor::ui::FontChoice{"DejaVu Serif", 10}, "font Sans Serif");
  prompts.AnswerOpenFile(Path("chosen.log"), "|Log files (*.log)|*.log|Text files (*.txt)|*.txt");
  // Set after scripting but before opening, which is when the font chooser's preset is read.
  control->SetFontName("Sans Serif");
  Configure([](TfrmConfiguration& d) {
    QTest::mouseClick(d.gbFonts->btnBackColor, Qt::LeftButton);
    // The chosen 0x00C0C0C0 is shown by its colour name, like kColorWindow above.
    EXPECT_EQ(d.gbFonts->edtBackColor->text().toStdString(), "clSilver");
    QTest::mouseClick(d.gbFonts->btnFontName, Qt::LeftButton);
    EXPECT_EQ(d.gbFonts->edtFontName->text().toStdString(), "DejaVu Serif");
    QTest::mouseClick(d.btnLogFile, Qt::LeftButton);
    d.chkLogging->setChecked(true);
    d.spnEventlogSize->setValue(75);
    d.chkSaveHistory->setChecked(true);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(control->BackColor(), 0x00C0C0C0u);
  EXPECT_EQ(control->FontName(), "DejaVu Serif");
  EXPECT_EQ(List().LogFile(), Path("chosen.log"));
  EXPECT_TRUE(List().Logging());
  EXPECT_EQ(List().MaxNoOfEvents(), 75);
  EXPECT_TRUE(List().SaveHistory());
}

// "blocked" is a plain file, so the registry path beneath it cannot be created and the first
// registry-backed setting fails. The message box is answered by script, and OK goes on applying
// the remaining settings.
TEST_F(Dialogs, ASettingTheRegistryRefusesIsToldAndTheRestApplied) {
  control->NT().SetMessageFilePath(ShipMessageFiles());
  control->NT().SetMessageFileCat("ChronicleXCatFile.dll");
  control->NT().SetMessageFileMsg("ChronicleXMsgFile.dll");
  WriteFile(Path("blocked"), "x");
  ::setenv("QOR_REGISTRY", Path("blocked/registry.reg").c_str(), 1);
  prompts.AnswerMessage(Answer::Ok, "Could not CREATE the key");
  Configure([](TfrmConfiguration& d) {
    d.chkNTEventLogAlarms->setChecked(true);
    d.chkAddAllEvents->setChecked(true);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
  });
  EXPECT_TRUE(List().AddAllEventsToMemory()) << "the settings after the failing one";
}

// The pages are loaded and applied through the control rather than from the dialog, and only pages
// the user has edited are applied.
TEST_F(Dialogs, PropertyPagesLoadAndApplyThroughTheDispatchInterface) {
  List().SetMaxNoOfEvents(400);
  control->SetBackColor(qor::ui::kColorWindow);
  answerDialog = [&](QDialog& d) {
    auto* tabs = d.findChild<QTabWidget*>();
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_EQ(d.windowTitle().toStdString(), "ChronicleNT3X Properties") << "the control's name, not the host's";
    Lines captions;
    for (int i = 0; i < tabs->count(); ++i) captions.push_back(tabs->tabText(i).toStdString());
    EXPECT_EQ(captions, (Lines{"Column Captions", "NT Event Log", "Fonts", "Miscellaneous"}));
    auto* captionsPage = Child<TChronicleNT3XCaptionsPropertyPage>(d);
    auto* nt = Child<TChronicleNT3XNTEventLogPropertyPage>(d);
    auto* fonts = Child<TChronicleNT3XFontsPropertyPage>(d);
    auto* misc = Child<TChronicleNT3XMiscPropertyPage>(d);
    EXPECT_EQ(captionsPage->edtTime->text().toStdString(), "Time");
    EXPECT_EQ(nt->edtAppName->text().toStdString(), "ChronicleNTX");
    EXPECT_EQ(nt->edtMessageFilePath->text().toStdString(), "%SYSTEMROOT%\\SYSTEM32\\");
    EXPECT_EQ(nt->edtNumCat->text().toStdString(), "4");
    EXPECT_EQ(fonts->gbFonts->edtBackColor->text().toStdString(), "clWindow");
    // The Miscellaneous page's range tops out at 250, unlike the 10000 of the configuration
    // dialog, so 400 shows as 250.
    EXPECT_EQ(misc->spnEventlogSize->value(), 250) << "a capacity above 250 shows as 250";
    EXPECT_FALSE(misc->IsModified());

    QTest::keyClicks(captionsPage->edtTime, "!");
    EXPECT_TRUE(captionsPage->IsModified());
    QTest::keyClicks(nt->edtNumCat, "x");  // "4x" is no number: that one call fails, the rest apply
    QTest::keyClicks(nt->edtMachineName, "plant7");
    // Clicking the box marks the Miscellaneous page modified, which is why its shown capacity of
    // 250 is applied at 476.
    QTest::mouseClick(misc->chkEnablePopupDelete, Qt::LeftButton);
    QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Returned as the modal result, meaning accepted.
    return 1;
  };
  control->ShowPropertyPages();
  EXPECT_EQ(control->TimeCaption(), "Time!");
  // NumCat keeps 4 because "4x" did not parse; MachineName shows the other settings on that page
  // still applied.
  EXPECT_EQ(control->NT().NumCat(), 4);
  EXPECT_EQ(control->NT().MachineName(), "plant7");
  EXPECT_EQ(List().MaxNoOfEvents(), 250) << "the Miscellaneous page was applied, capacity and all";
  EXPECT_FALSE(List().EnablePopupClear());
  EXPECT_EQ(control->BackColor(), qor::ui::kColorWindow) << "the Fonts page is not modified, not applied";
}

// Double-clicking the middle row opens the info window on B. Up moves to row 0 and stops there;
// three Downs reach row 2 and the last press stays put. Each move also selects the row in the
// list.
TEST_F(Dialogs, EventInformationWalksTheRowsAndSelectsThem) {
  control->Add(1, "A", "first");
  control->Add(-1, "B", "second");
  control->Add(0, "C", "third");  // rows top down: C, B, A
  List().SetTimeFormat("hh:nn");
  List().RefreshView();
  answerDialog = [&](QDialog& d) {
    auto* info = dynamic_cast<TFEventInfo*>(&d);
    EXPECT_NE(info, nullptr);
    if (!info) return 0;
    EXPECT_EQ(info->size(), QSize(500, 168));
    EXPECT_TRUE(info->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(info->memEvent->toPlainText().toStdString(), "14:03 B second");
    EXPECT_EQ(info->windowTitle().toStdString(), "[B]  @ 14:03");
    QTest::mouseClick(info->udEvent->btnUp, Qt::LeftButton);  // the newer row above
    EXPECT_EQ(info->memEvent->toPlainText().toStdString(), "14:03 C third");
    EXPECT_EQ(List().SelectedRow(), 0);
    QTest::mouseClick(info->udEvent->btnUp, Qt::LeftButton);  // no wrap
    EXPECT_EQ(info->Row(), 0);
    QTest::mouseClick(info->udEvent->btnDown, Qt::LeftButton);
    QTest::mouseClick(info->udEvent->btnDown, Qt::LeftButton);
    QTest::mouseClick(info->udEvent->btnDown, Qt::LeftButton);
    EXPECT_EQ(info->windowTitle().toStdString(), "[A]  @ 14:03");
    EXPECT_EQ(List().SelectedRow(), 2);
    return 1;
  };
  QTableView* view = List().ListView();
  // The window is shown so that visualRect gives real geometry for the click.
  control->Window()->show();
  // Row 1 is B; column 2 is any cell of that row.
  const QRect cell = view->visualRect(view->model()->index(1, 2));
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  control->Window()->hide();
}

// The about box is found by object names, and its OK caption keeps the & that marks its mnemonic.
TEST_F(Dialogs, TheAboutBoxShowsTheRegisteredLibrary) {
  answerDialog = [](QDialog& d) {
    EXPECT_EQ(d.objectName().toStdString(), "FAbout");
    EXPECT_EQ(d.windowTitle().toStdString(), "About ChronicleNT3X");
    auto* name = d.findChild<QLabel*>("LabelName");
    EXPECT_TRUE(name && name->text().contains("ChronicleNT3X")) << (name ? name->text().toStdString() : "");
    auto* ok = d.findChild<QPushButton*>("btnOK");
    EXPECT_TRUE(ok && ok->text() == "&OK");
    return 1;
  };
  control->AboutBox();
}

}  // namespace
