// ChronicleX on a real widget: what it does differently from ChronicleNT3X (every event kept and
// logged, its sender filter, OnLoggingChanged in place of change reports, its menu), its own
// members and form events, persistence, the about box, and log files read by either control.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <filesystem>

#include "../event_log/ChronicleFixture.h"
#include "event_log_classic/ChronicleX.h"
#include "platform/com/Runtime.h"
#include "platform/ui/OleColor.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;

namespace {

// Each raised event becomes one text line, so a test can compare a whole sequence at once.
// answerKey is -1 to leave a pressed key as it arrives; any value of zero or more is written back
// through the reference in OnKeyPress.
struct XRecorder : IChronicleXEvents {
  Lines events;
  int16_t answerKey = -1;
  void OnActivate() override { events.push_back("Activate"); }
  void OnClick() override { events.push_back("Click"); }
  void OnDblClick() override { events.push_back("DblClick"); }
  void OnDestroy() override { events.push_back("Destroy"); }
  void OnDeactivate() override { events.push_back("Deactivate"); }
  void OnLoggingChanged(bool value) override { events.push_back(std::string("LoggingChanged ") + (value ? "true" : "false")); }
  void OnKeyPress(int16_t& key) override {
    // The key is recorded before it is overwritten, so the line shows what the control passed in.
    // For example, 'b' is recorded as "Key 98".
    events.push_back("Key " + std::to_string(key));
    if (answerKey >= 0) key = answerKey;
  }
  void OnPaint() override { events.push_back("Paint"); }
  void OnAddEvent(int32_t level, double, const std::string& sender, const std::string& description) override {
    events.push_back("AddEvent " + std::to_string(level) + " " + sender + " " + description);
  }
  // Without the paints, which come whenever the platform draws.
  Lines Take() {
    Lines out;
    // std::exchange moves the recorded lines out and leaves events empty, so the next Take sees
    // only what came after this call.
    for (std::string& e : std::exchange(events, {}))
      if (e != "Paint") out.push_back(std::move(e));
    return out;
  }
};

// Builds the VT_I4 safe array that SetFilterLevel takes. For example, {2} becomes a one-element
// array holding 2.
Variant Levels(std::vector<int32_t> levels) {
  std::vector<Variant> items(levels.begin(), levels.end());
  return Variant(SafeArray::Of(VT_I4, std::move(items)));
}

class ClassicControl : public ControlFixture<TChronicleX, XRecorder> {
 protected:
  // One "sender|description" line per visible row, in view order from row 0, so a hidden event is
  // simply absent.
  Lines Rows() {
    Lines out;
    for (int r = 0; r < List().RowCount(); ++r) out.push_back(List().RowTexts(r).sender + "|" + List().RowTexts(r).description);
    return out;
  }
};

// Level 2 is hidden by default, yet Add still counts it and the log file gets a line for it. Each
// log line is level;time;sender;description; and ends with CRLF.
TEST_F(ClassicControl, EveryEventIsKeptAndLoggedShownOrNot) {
  EXPECT_EQ(List().MaxNoOfEvents(), 250);
  List().SetLogFile(Path("x.log"));
  List().SetLogging(true);
  EXPECT_EQ(control->Add(1, "A", "shown"), 1);
  EXPECT_EQ(control->Add(2, "B", "hidden"), 2) << "the count grows";
  EXPECT_EQ(Rows(), (Lines{"A|shown"}));
  EXPECT_EQ(ReadFile(Path("x.log")), "1;14:03:05-07.12.2004;A;shown;\r\n2;14:03:05-07.12.2004;B;hidden;\r\n");
  List().MenuEntries()[TEventListView::ShowInfo2Entry]->trigger();
  // Showing level 2 brings B back in, and it lands above A: row 0 holds the later event.
  EXPECT_EQ(Rows(), (Lines{"B|hidden", "A|shown"}));
  EXPECT_EQ(List().MenuEntries().size(), 13u);
}

// The limit, time format, filter and colour setters raise nothing. Only a change of Logging is
// reported, and a second set to true raises no second report.
TEST_F(ClassicControl, OnlyLoggingReportsAndAsOnLoggingChanged) {
  List().SetMaxNoOfEvents(7);
  List().SetTimeFormat("hh");
  List().SetFilterLevel(Levels({2}));
  control->SetBackColor(0x00FF0000);
  EXPECT_TRUE(rec.Take().empty());
  List().SetLogging(true);
  List().SetLogging(true);
  EXPECT_EQ(rec.Take(), (Lines{"LoggingChanged true"})) << "once for two sets to true";

  WriteFile(Path("read.log"), "1;14:03:05-07.12.2004;A;one;\r\n");
  List().SetLogFile(Path("read.log"));
  // The file's single line gives a count of 1. Reading turns logging off and back on, and the
  // recorder sees both changes.
  EXPECT_EQ(List().LogFileRead(5), 1);
  EXPECT_EQ(rec.Take(), (Lines{"LoggingChanged false", "LoggingChanged true"})) << "around reading, no OnAddEvent";

  List().SetLogFile(Path("missing/folder/x.log"));  // only stored: no question
  // The write to the unreachable path fails, which turns logging off. The last event in memory is
  // then a level 0 error from sender ChronicleX. The logging change is raised before OnAddEvent
  // for the added event.
  EXPECT_EQ(control->Add(-1, "A", "x"), 3);
  EXPECT_FALSE(List().Logging());
  EXPECT_EQ(Memory().back(), "0|ChronicleX|Unable to write to logfile " + Path("missing/folder/x.log"));
  EXPECT_EQ(rec.Take(), (Lines{"LoggingChanged false", "AddEvent -1 A x"}));
}

// ChronicleX writes hidden events too: a named pipe as the log file must not hold even those.
TEST_F(ClassicControl, APipeAsLogFileIsAFailedOpenEvenForAHiddenEvent) {
  const std::string fifo = Path("fifo");
  // Mode 0600 creates a named pipe in the test's folder. Opening it for the log counts as a failed
  // open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  List().SetLogFile(fifo);
  List().SetLogging(true);
  rec.Take();
  // Level 3 is hidden, but ChronicleX still tries to write it, so the failure happens here all the
  // same.
  control->Add(3, "A", "hidden");
  EXPECT_FALSE(List().Logging());
  EXPECT_EQ(Memory().back(), "0|ChronicleX|Unable to write to logfile " + fifo);
  EXPECT_EQ(rec.Take(), (Lines{"LoggingChanged false", "AddEvent 3 A hidden"}));
  // LogFileDelete reports false and leaves the pipe in place.
  EXPECT_FALSE(List().LogFileDelete());
  EXPECT_TRUE(std::filesystem::exists(fifo)) << "what is never read is never deleted";
}

TEST_F(ClassicControl, TheSenderFilterRemembersAndLeavesTheMenuAlone) {
  EXPECT_TRUE(List().ShowAllSendersChecked()) << "checked at creation";
  control->Add(1, "Pump", "a");
  control->Add(1, "Valve", "b");
  // The filter text joins the remembered senders, which come back sorted. It gets no menu entry,
  // and since no row has sender Motor, the list empties.
  List().SetFilterSender("Motor");
  EXPECT_TRUE(List().ShowAllSendersChecked()) << "the radio entries are not touched";
  EXPECT_EQ(List().RememberedSenders(), (Lines{"Motor", "Pump", "Valve"}));
  EXPECT_EQ(List().SenderEntries().size(), 2u) << "no entry for a filter text";
  EXPECT_TRUE(Rows().empty());
  // Entry 0 is Pump, the first remembered sender with an entry. Picking it sets the "only this
  // sender" radio item, not a check on the entry itself.
  List().PickSenderEntry(0);
  EXPECT_EQ(Rows(), (Lines{"Pump|a"}));
  EXPECT_TRUE(List().ShowOnlyThisSenderChecked());
  for (const auto& entry : List().SenderEntries()) EXPECT_FALSE(entry.checked) << "entries never show a check";
}

TEST_F(ClassicControl, TheMenuHasThirteenEntriesAndDeletingFollowsEnablePopupDelete) {
  const auto& entries = List().MenuEntries();
  ASSERT_EQ(entries.size(), 13u);
  EXPECT_EQ(entries[10]->text().toStdString(), "Set eventlog &size");
  EXPECT_EQ(entries[11]->text().toStdString(), "Delete eventlog");
  EXPECT_EQ(entries[12]->text().toStdString(), "Delete selected event");
  qor::automation::IDispatch& d = *control.Get();
  qor::automation::DISPID id = 0;
  // The property is looked up by name through the control's IDispatch and must have DISPID 0x23.
  ASSERT_EQ(d.GetIDOfName(u"EnablePopupDelete", id), S_OK);
  EXPECT_EQ(id, 0x23);
  std::vector<Variant> off{Variant(false)};
  ASSERT_EQ(d.Invoke(id, qor::automation::kPropertyPut, off, nullptr, nullptr), S_OK);
  // With EnablePopupDelete false, both delete entries are disabled, while the size entry stays
  // usable.
  EXPECT_FALSE(entries[11]->isEnabled());
  EXPECT_FALSE(entries[12]->isEnabled());
  Variant value;
  std::vector<Variant> none;
  d.Invoke(id, qor::automation::kPropertyGet, none, &value, nullptr);
  EXPECT_EQ(value, Variant(false));
  // Queues "40" as the reply to the input prompt. The expected prompt shows its caption, its text
  // and the current size of 250.
  prompts.AnswerInput("40", "input Eventlog size|Enter new size|250");
  entries[10]->trigger();
  EXPECT_EQ(List().MaxNoOfEvents(), 40);
}

TEST_F(ClassicControl, ADoubleClickOpensNothingAndTheSelectionHidesWithoutFocus) {
  control->Add(1, "A", "x");
  QWidget* form = control->Window();
  form->show();
  QTableView* view = List().ListView();
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 2)).center());
  const QPalette p = view->palette();
  // The inactive highlight equals the inactive base colour, so a selected row shows nothing once
  // the view loses focus.
  EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Inactive, QPalette::Base));
  EXPECT_EQ(control->AxBorderStyle(), 0);
  EXPECT_EQ(static_cast<QFrame*>(form)->frameShape(), QFrame::NoFrame);
  form->hide();
}

TEST_F(ClassicControl, TheColourChooserKeepsTheLastColourAndCancelGivesTheValueBack) {
  prompts.AnswerColor(std::nullopt, "color (none)");
  // Cancel returns the value passed in, and the first dialog is preset with nothing.
  EXPECT_EQ(control->ColorDialog(0x123456), 0x123456u);
  prompts.AnswerColor(0x00FF00, "color (none)").AnswerColor(std::nullopt, "color 00FF00");
  EXPECT_EQ(control->ColorDialog(0x123456), 0x00FF00u);
  // The dialog opened here is expected to be preset with 00FF00, the last colour chosen.
  // Cancelling it returns 0xABCDEF, the argument.
  EXPECT_EQ(control->ColorDialog(0xABCDEF), 0xABCDEFu) << "not preset with the value: with the last colour chosen";
}

TEST_F(ClassicControl, TheFormsMembersAndEvents) {
  using namespace qor::automation;
  IDispatch& d = *control.Get();
  // put and get look up a DISPID by name and then Invoke a property put with one argument, or a
  // property get into v.
  auto put = [&](const char16_t* name, Variant v) {
    DISPID id = 0;
    EXPECT_EQ(d.GetIDOfName(name, id), S_OK);
    std::vector<Variant> args{std::move(v)};
    EXPECT_EQ(d.Invoke(id, kPropertyPut, args, nullptr, nullptr), S_OK) << qor::platform::ToAnsi(name);
  };
  auto get = [&](const char16_t* name) {
    DISPID id = 0;
    EXPECT_EQ(d.GetIDOfName(name, id), S_OK);
    std::vector<Variant> none;
    Variant v;
    EXPECT_EQ(d.Invoke(id, kPropertyGet, none, &v, nullptr), S_OK) << qor::platform::ToAnsi(name);
    return v;
  };
  // The negative ids are the standard dispatch ids for caption, back colour, font and enabled. The
  // rest are the control's own numbers.
  const std::vector<std::pair<const char16_t*, DISPID>> ids = {
      {u"Visible", 0x01}, {u"AutoScroll", 0x02}, {u"AutoSize", 0x03}, {u"AxBorderStyle", 0x04}, {u"Caption", -518},
      {u"Color", -501}, {u"Font", -512}, {u"KeyPreview", 0x05}, {u"PixelsPerInch", 0x06}, {u"PrintScale", 0x07},
      {u"Scaled", 0x08}, {u"Active", 0x09}, {u"DropTarget", 0x0A}, {u"HelpFile", 0x0B}, {u"DoubleBuffered", 0x0C},
      {u"VisibleDockClientCount", 0x0D}, {u"Enabled", -514}, {u"Cursor", 0x0E}, {u"ColorDialog", 0x17},
      {u"Add", 0x19}, {u"LogFileDelete", 0x28}};
  for (const auto& [name, expected] : ids) {
    DISPID id = 0;
    EXPECT_EQ(d.GetIDOfName(name, id), S_OK) << qor::platform::ToAnsi(name);
    EXPECT_EQ(id, expected) << qor::platform::ToAnsi(name);
  }
  // Members of the other chronicle control are not exposed here, so each lookup fails with
  // DISP_E_UNKNOWNNAME.
  for (const char16_t* absent : {u"ConfigXML", u"Freeze", u"AddAllEventsToMemory", u"NTEventLogEnableAlarms", u"OSType"}) {
    DISPID id = 0;
    EXPECT_EQ(d.GetIDOfName(absent, id), DISP_E_UNKNOWNNAME) << qor::platform::ToAnsi(absent);
  }
  put(u"Caption", Variant(u"Plant log"));
  put(u"Font", Variant(u"DejaVu Serif, 11, bold"));
  put(u"Color", Variant(int32_t{0x00E0E0E0}));
  put(u"Cursor", Variant(int16_t{-11}));
  // Reading the font back gives the same parts with no spaces after the commas.
  EXPECT_EQ(get(u"Font"), Variant(u"DejaVu Serif,11,bold"));
  EXPECT_EQ(get(u"Color"), Variant(int32_t{0x00E0E0E0}));
  EXPECT_EQ(get(u"VisibleDockClientCount"), Variant(int32_t{0}));
  QWidget* form = control->Window();
  EXPECT_EQ(form->windowTitle().toStdString(), "Plant log");
  // The test expects cursor -11 to appear on the form as the wait cursor.
  EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(form->font().pointSize(), 11);

  form->show();
  QApplication::setActiveWindow(form);
  List().ListView()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(get(u"Active"), Variant(true));
  QTest::keyClick(List().ListView(), 'a');
  // Activate comes from making the form active. The key 'a' pressed in the list raises nothing.
  EXPECT_EQ(rec.Take(), (Lines{"Activate"})) << "keys in the list reach the form only with KeyPreview";
  put(u"KeyPreview", Variant(true));
  rec.answerKey = 0;
  QTest::keyClick(List().ListView(), 'b');
  QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(0, 0));
  QTest::mouseDClick(form, Qt::LeftButton, {}, QPoint(0, 0));
  // The repaint only raises Paint, which Take drops.
  form->repaint();
  EXPECT_EQ(rec.Take(), (Lines{"Key 98", "Click", "DblClick"}));
  form->hide();
}

TEST_F(ClassicControl, PersistenceKeepsTheNineViewPropertiesInOrder) {
  control->SetTimeCaption("When");
  List().SetTimeFormat("hh:nn");
  qor::com::PropertyBag bag;
  control->Save(bag);
  Lines names;
  for (const auto& [name, value] : bag.Items()) names.push_back(name);
  // Names must match in this exact order, not just as a set.
  EXPECT_EQ(names, (Lines{"MaxNoOfEvents", "BackColor", "TimeFormat", "TimeCaption", "EventCaption", "SenderCaption",
                          "FontName", "FontColor", "FontSize"}));
  qor::com::ComPtr<TChronicleX> other(new TChronicleX);
  // A fresh instance loaded from the bag gets back the caption and time format set before Save.
  other->Load(bag);
  EXPECT_EQ(other->TimeCaption(), "When");
  EXPECT_EQ(other->List().TimeFormat(), "hh:nn");
}

TEST_F(ClassicControl, TheAboutBoxShowsTheOlderFrame) {
  // The callback inspects the modal about box, and its return value, 1, becomes the dialog's
  // result.
  answerDialog = [](QDialog& d) {
    EXPECT_EQ(d.objectName().toStdString(), "FAbout");
    EXPECT_NE(d.findChild<QLabel*>("LabelDate"), nullptr);
    EXPECT_EQ(d.findChild<QPushButton*>("btnOK")->text().toStdString(), "&OK");
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed";
    return 1;
  };
  control->AboutBox();
}

TEST_F(ClassicControl, IsCreatedByEitherProgIdAndDestroyIsRaised) {
  for (const char* progId : {"ChronicleActiveX.ChronicleX", "ChronicleActiveX.ChronicleX.1"}) {
    qor::com::ComPtr<qor::automation::IDispatch> object;
    std::string reason;
    ASSERT_EQ(qor::com::CreateInstance(progId, qor::com::IID_IChronicleX, object, &reason), S_OK) << reason;
  }
  XRecorder last;
  // The sink is swapped just before Reset, so Destroy reaches last rather than rec.
  control->SetEventSink(&last);
  control.Reset();
  EXPECT_EQ(last.Take(), (Lines{"Destroy"}));
}

// Log files written by one control and read by the other, both ways.
TEST_F(ClassicControl, LogFilesInterchangeWithChronicleNT3X) {
  qor::com::ComPtr<TChronicleNT3> nt(new TChronicleNT3);
  // The clock is fixed at kT0 and the locale formats are left default, so the times NT3 writes can
  // be compared after reading back.
  nt->SetClock([] { return kT0; });
  nt->List().SetLocale(qor::platform::LocaleFormats{});
  nt->List().SetLogFile(Path("nt.log"));
  nt->List().SetLogging(true);
  nt->Add(-1, "Pump", "Overpressure");
  nt->Add(1, "Valve", "Open");
  List().SetLogFile(Path("nt.log"));
  EXPECT_EQ(List().LogFileRead(10), 2);
  EXPECT_EQ(Memory(), (Lines{"-1|Pump|Overpressure", "1|Valve|Open"}));

  List().SetLogFile(Path("x.log"));
  List().SetLogging(true);
  control->Add(0, "Motor", "Hot");
  // Both events go to x.log. NT3 reads two lines from it.
  control->Add(3, "Motor", "Detail");  // hidden here, written all the same
  nt->List().SetLogging(false);
  nt->List().SetFilterLevel(Levels({-1, 0, 1, 2, 3}));
  nt->List().SetLogFile(Path("x.log"));
  EXPECT_EQ(nt->List().LogFileRead(10), 2);
  // Index 3 is the fourth event: NT3's own two events come first, then Hot, then Detail. Its time
  // reads back as kT0.
  EXPECT_EQ(nt->List().EventAt(3).Description, "Detail");
  EXPECT_EQ(nt->List().EventAt(3).When, kT0);
}

}  // namespace
