// The scheduler control as a person and a host meet it: the list, its buttons and popup menu, the
// dialogs it opens, its events through the connection point, its registration, and its real timers.
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <fstream>

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionButton>

#include "../common/TestFont.h"
#include "CadenceFixture.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "scheduler/AddEditDlg.h"

using namespace qor::scheduler;
using namespace qor::scheduler::test;
using qor::automation::Variant;

namespace {

class Face : public CadenceFixture {
 protected:
  // Adds A and B (daily at 01:00:00 and 02:00:00) and C (every 10 seconds), so rows 0, 1 and 2 are
  // A, B and C. It then drains the recorder so that the next Take() holds only what the test
  // itself causes.
  void AddThree() {
    ASSERT_TRUE(Add("A", kEveryDay, "", "01:00:00", 0));
    ASSERT_TRUE(Add("B", kEveryDay, "", "02:00:00", 0));
    ASSERT_TRUE(Add("C", kEverySecond, "", "", 10));
    rec.Take();
  }
  // Goes through the form's own row selection, so the buttons and the menu are updated as they
  // would be for a click.
  void Select(int row) { Form().SelectRow(row); }
  // Which of Edit, Delete, Up, Down, Execute, New are enabled, as letters.
  std::string Buttons() {
    TCadenceForm& f = Form();
    std::string s;
    // The letters keep a fixed order: Edit, Delete, Up, Down, Execute, New. Down is 'O' so that it
    // differs from Delete's 'D', and a disabled button shows '-'. For example, "ED-OXN" means
    // every button but Up is enabled.
    for (auto [b, letter] : {std::pair{f.btnEdit, 'E'},
                             {f.btnDelete, 'D'},
                             {f.btnUp, 'U'},
                             {f.btnDown, 'O'},
                             {f.btnExecute, 'X'},
                             {f.btnNew, 'N'}})
      s += b->isEnabled() ? letter : '-';
    return s;
  }
  std::string MenuItems() {
    std::string s;
    // Each action's text is followed by a space, and a disabled action is prefixed with '~'. So
    // "New ~Edit ~Delete ~Execute " means that only New can be used.
    for (QAction* a : Form().EventHandlingPopupMenu->actions())
      s += (a->isEnabled() ? "" : "~") + a->text().toStdString() + " ";
    return s;
  }
  std::string OrderOf(const std::string& name) {
    // Reads the control's current document afresh and returns the Order of section "Events.<name>"
    // as decimal text. Several results can then be joined into one string such as "102".
    qor::support::TLcsXInifile ini;
    ini.SetXml(Doc());
    return std::to_string(ini.IntegerPropertyValue("Events." + name, "Order"));
  }
};

TEST_F(Face, ButtonsAndMenuFollowTheSelection) {
  // With no selection only New is enabled, whether or not there are events. The first row cannot
  // go up, the last cannot go down, and a middle row can do both.
  EXPECT_EQ(Buttons(), "-----N");
  AddThree();
  EXPECT_EQ(Buttons(), "-----N");
  EXPECT_EQ(MenuItems(), "New ~Edit ~Delete ~Execute ");
  Select(0);
  EXPECT_EQ(Buttons(), "ED-OXN");
  EXPECT_EQ(MenuItems(), "New Edit Delete Execute ");
  Select(1);
  EXPECT_EQ(Buttons(), "EDUOXN");
  Select(2);
  EXPECT_EQ(Buttons(), "EDU-XN");
  // C is row 2 and already selected. Going to row 1 and back to row 2 makes the buttons be worked
  // out again now that C carries the flag.
  ASSERT_TRUE(control->SetPeriodConfigurableOnly("C", true));
  Select(1);
  Select(2);
  EXPECT_EQ(Buttons(), "E-U-XN") << "a protected event cannot be deleted";
  EXPECT_EQ(MenuItems(), "New Edit ~Delete Execute ");
  Form().EventsListView->clearSelection();
  EXPECT_EQ(Buttons(), "-----N");

  // Loads the control's own document back in unchanged.
  control->SetConfigXML(Doc());
  EXPECT_EQ(Buttons(), "-----N") << "every reload clears the selection";
  ASSERT_TRUE(control->DeleteScheduledEvent("A"));
  ASSERT_TRUE(control->DeleteScheduledEvent("B"));
  // Only C is left, and its flag survived the reload, so deleting it fails.
  EXPECT_FALSE(control->DeleteScheduledEvent("C"));
  Select(0);
  // Delete stays disabled because C is still protected after the reload.
  EXPECT_EQ(Buttons(), "E---XN") << "one item: neither up nor down";
}

TEST_F(Face, ButtonsSitWhereTheLayoutPutsThem) {
  TCadenceForm& f = Form();
  f.show();
  auto tops = [&] {
    std::string s;
    for (QPushButton* b : {f.btnClose, f.btnNew, f.btnEdit, f.btnUp, f.btnDown, f.btnDelete, f.btnExecute})
      s += (b->isVisible() ? std::to_string(b->y()) : std::string("hidden")) + " ";
    return s;
  };
  // Close is hidden until SetCloseButton. Up and Down share one row (both at 65), and Execute sits
  // apart from the others.
  EXPECT_EQ(tops(), "hidden 1 33 65 65 97 162 ");
  EXPECT_EQ(f.ButtonPanel->width(), 79);
  EXPECT_EQ(f.btnNew->size(), QSize(75, 25));
  // Up and Down together take 70 pixels of the 79-pixel panel, against New's 75.
  EXPECT_EQ(f.btnUp->width() + f.btnDown->width(), 70);
  EXPECT_EQ(f.btnNew->x() + f.btnNew->width(), f.btnDown->x() + f.btnDown->width()) << "right edges line up";
  control->SetCloseButton(true);
  // With Close shown, Close takes y 1 and New, Edit, Up/Down and Delete each move down one
  // 32-pixel step. Execute moves by 23, from 162 to 185.
  EXPECT_EQ(tops(), "1 33 65 97 97 129 185 ");
  control->SetVisibleButtons(false);
  EXPECT_FALSE(f.ButtonPanel->isVisible());
  control->SetVisibleButtons(true);
  // Hiding the panel and showing it again gives the same positions as before it was hidden.
  EXPECT_EQ(tops(), "1 33 65 97 97 129 185 ");
  QTest::mouseClick(f.btnClose, Qt::LeftButton);
  // The click is passed to the host as its Close event and nothing else.
  EXPECT_EQ(rec.Take(), (Lines{"Close"}));
  f.hide();
}

// At the default size every caption fits its button and the Scheduled column shows its texts whole,
// in both languages, with a common font whatever the machine has.
TEST_F(Face, CaptionsAndTheScheduledColumnFitTheDefaultSize) {
  qor::test::TestFontScope font;
  // Fixes the font so that the widths checked below do not depend on the fonts the machine has.
  if (!font.ok()) GTEST_SKIP() << "the test font " << qor::test::kTestFontFile << " is not installed";
  for (int language : {qor::platform::kLanguageEnglish, qor::platform::kLanguageNorwegian}) {
    qor::platform::SetUiLanguageForTesting(language);
    // Each language gets a new control, so that its captions and Scheduled texts are built under
    // that language. The old control is released before the new one takes its place.
    control.Reset();
    control = qor::com::ComPtr<TCadence3X>(new TCadence3X);
    control->SetClock([this] { return reading; });
    // Fixture-style setup for the new control: the pinned clock and default locale formats, so the
    // Scheduled texts are the same on every machine.
    control->SetLocaleFormats(qor::platform::LocaleFormats{});
    ASSERT_TRUE(Add("Backup of the plant database", kOnce, "24.12.2026", "23:59:59", 0));
    ASSERT_TRUE(Add("Hourly check", kEveryHour, "", "30", 2));
    ASSERT_TRUE(Add("Poll", kEveryMinute, "", "45", 15));
    ASSERT_TRUE(Add("Weekly", kEveryWeek, "", "06:30:00", 0));
    TCadenceForm& f = Form();
    f.show();
    QApplication::processEvents();
    // Setting QOR_CADENCE_SHOT saves a picture of the form as "<value>-<language>.png", to look at
    // by eye.
    if (const char* shot = std::getenv("QOR_CADENCE_SHOT"))
      f.grab().save(QString("%1-%2.png").arg(shot).arg(language));
    for (QPushButton* b : {f.btnNew, f.btnEdit, f.btnUp, f.btnDown, f.btnDelete, f.btnExecute}) {
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
      // The '&' only marks the mnemonic and is not drawn, so it is taken out before measuring. The
      // text must fit in the style's content rectangle for a push button.
      const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&'));
      EXPECT_LE(text, room.width()) << b->objectName().toStdString() << " in " << language;
    }
    QTreeWidget* list = f.EventsListView;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      const QString scheduled = list->topLevelItem(row)->text(2);
      const QRect cell = list->visualItemRect(list->topLevelItem(row));
      // The text's right edge is where column 2 starts in the viewport plus the text's width. It
      // must not pass the viewport's right edge.
      const int right = list->header()->sectionViewportPosition(2) + list->fontMetrics().horizontalAdvance(scheduled);
      EXPECT_LE(right, list->viewport()->width()) << scheduled.toStdString() << " in " << language;
      (void)cell;
    }
    f.hide();
  }
  // Puts the UI language back to 0 so that later tests are not affected.
  qor::platform::SetUiLanguageForTesting(0);
}

TEST_F(Face, UpAndDownMoveTheItemAndRenumber) {
  AddThree();
  Select(2);
  // Up on row 2 moves C to row 1 and keeps it selected. C and B are renumbered to 1 and 2.
  QTest::mouseClick(Form().btnUp, Qt::LeftButton);
  EXPECT_EQ(Form().SelectedRow(), 1);
  EXPECT_EQ(OrderOf("C") + OrderOf("B"), "12");
  // Unchecking C's row disables C and stores it. Take() drains the change this raises.
  Form().EventsListView->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  rec.Take();
  Select(0);
  QTest::mouseClick(Form().btnDown, Qt::LeftButton);
  // Down on row 0 swaps A with C, giving A=1, C=0 and B=2, hence "102".
  EXPECT_EQ(OrderOf("A") + OrderOf("C") + OrderOf("B"), "102");
  EXPECT_EQ(Rows()[0].substr(0, 5), "C [ ]");
  control->SetConfigXML(Doc());
  // The reload reads the document afresh, so the row order and the unchecked box must both come
  // from what was written.
  EXPECT_EQ(Rows()[0].substr(0, 5), "C [ ]") << "the order and the check box were stored";
}

TEST_F(Face, DeleteAsksAndExecuteFires) {
  AddThree();
  ASSERT_TRUE(control->SetCaption("B", "Bee"));
  rec.Take();
  Select(1);
  // The prompt names the event by its caption, Bee, not by its name B. Answering No leaves B in
  // place.
  prompts.AnswerMessage(qor::ui::Answer::No, "Do you want to delete Bee? ");
  QTest::mouseClick(Form().btnDelete, Qt::LeftButton);
  EXPECT_TRUE(control->IsScheduledEvent("B"));
  Select(1);
  prompts.AnswerMessage(qor::ui::Answer::Yes, "Confirm|Do you want to delete Bee? |YesNo");
  QTest::mouseClick(Form().btnDelete, Qt::LeftButton);
  // The host hears of the deletion by the event's name, not its caption.
  EXPECT_EQ(rec.Take(), (Lines{"Deleted B"}));
  EXPECT_FALSE(control->IsScheduledEvent("B"));
  EXPECT_EQ(control->Schedule().Find("B"), nullptr);
  // The remaining events are renumbered without a gap: A=0 and C=1.
  EXPECT_EQ(OrderOf("A") + OrderOf("C"), "01");
  Select(1);
  QTest::mouseClick(Form().btnExecute, Qt::LeftButton);
  Form().ExecuteMenuItem->trigger();
  // The Execute button and the menu item each fire the selected event C once, with its command.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled C do C", "Scheduled C do C"}));
}

// Fills the edit dialog as a person would and presses OK.
int AddDaily(QDialog& d, const char* name, const char* time) {
  // The dialog handed over must be the add/edit dialog; the cast is not checked.
  auto& dlg = static_cast<TfrmAddEdit&>(d);
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Add Event");
  // Cancel holds the focus by default while the dialog is visible.
  EXPECT_TRUE(dlg.btnCancel->hasFocus() || !dlg.isVisible());
  QTest::keyClicks(dlg.NameEdit, name);
  // With the commands "start;stop", index 1 is "stop", which the edit below expects to find again.
  dlg.CommandComboBox->setCurrentIndex(1);
  dlg.FrequencyComboBox->setCurrentIndex(kEveryDay);
  dlg.TimePicker->setTime(QTime::fromString(time, "HH:mm:ss"));
  EXPECT_TRUE(dlg.btnOK->isEnabled());
  QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
  // The dialog's result becomes the return value of answerDialog.
  return dlg.result();
}

TEST_F(Face, NewAndEditGoThroughTheDialog) {
  control->SetCommands("start;stop");
  answerDialog = [](QDialog& d) { return AddDaily(d, "Lights", "18:30:00"); };
  QTest::mouseClick(Form().btnNew, Qt::LeftButton);
  EXPECT_EQ(rec.Take(), (Lines{"Added Lights"}));
  EXPECT_EQ(Rows(), (Lines{"Lights [ ] Every day | Every day at 18:30:00"}));
  // The fixture's clock is before 18:30 on 2026-03-10, so the first firing is the same day. The
  // new event is unchecked because the dialog's Enabled box was left as it was.
  EXPECT_EQ(Show(*control->Schedule().NextFiring("Lights")), "2026-03-10 18:30:00.000");

  Select(0);
  answerDialog = [](QDialog& d) {
    auto& dlg = static_cast<TfrmAddEdit&>(d);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Edit Event");
    EXPECT_FALSE(dlg.NameEdit->isEnabled());
    EXPECT_EQ(dlg.CommandComboBox->currentText().toStdString(), "stop");
    EXPECT_EQ(dlg.TimePicker->time().toString("HH:mm:ss").toStdString(), "18:30:00");
    // 07:00 has already passed on the fixture's day, so after the edit the next firing moves to
    // 2026-03-11.
    dlg.TimePicker->setTime(QTime(7, 0));
    dlg.EnabledCheckBox->setChecked(true);
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    return dlg.result();
  };
  Form().EditMenuItem->trigger();
  EXPECT_EQ(rec.Take(), (Lines{"Change Lights"}));
  EXPECT_EQ(Rows(), (Lines{"Lights [x] Every day | Every day at 07:00:00"}));
  EXPECT_EQ(Show(*control->Schedule().NextFiring("Lights")), "2026-03-11 07:00:00.000");
  EXPECT_EQ(Form().SelectedRow(), 0) << "selected again";
  EXPECT_FALSE(control->Suspended());

  answerDialog = [](QDialog& d) {
    static_cast<TfrmAddEdit&>(d).btnCancel->click();
    return 0;
  };
  QTest::mouseClick(Form().btnEdit, Qt::LeftButton);
  EXPECT_TRUE(rec.Take().empty());
  // Cancel raises no event, and it leaves the row's buttons disabled, as with no selection.
  EXPECT_EQ(Buttons(), "-----N") << "Cancel disables the selection's buttons";
}

TEST_F(Face, AnEventTheDialogCannotShowIsReported) {
  ASSERT_TRUE(Add("Trip", kOnce, "24/12/2030", "18:00:00", 0));
  control->SetConfigXML([&] {
    std::string doc = Doc();
    // The first value "24" in the document is made unreadable (the 4 characters including the
    // quotes are replaced). The reload stores the event as it is, but it cannot be shown.
    doc.replace(doc.find("\"24\""), 4, "\"xx\"");
    return doc;
  }());
  rec.Take();
  Select(0);
  QTest::mouseClick(Form().btnEdit, Qt::LeftButton);  // no dialog is expected
  // Edit reports the event as an error 8 instead of opening the dialog, so answerDialog is never
  // set.
  EXPECT_EQ(rec.Take(), (Lines{"Error 8 Trip: Invalid date/time format"}));
}

// Over its control (not at the screen's top), a quarter of the control's width in from its left.
TEST_F(Face, AboutBoxShowsTheLibrarysVersionOverTheControl) {
  TCadenceForm& f = Form();
  // Places and shows the form, then processes events so that mapToGlobal gives where it really is.
  f.move(200, 150);
  f.show();
  QCoreApplication::processEvents();
  const QPoint origin = f.mapToGlobal(QPoint(0, 0));
  answerDialog = [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "About Cadence");
    // The box's top-left is the form's screen origin moved right by a quarter of the form's width.
    // For example, with an origin of (200,150) and a width of 400, it is at (300,150).
    EXPECT_EQ(d.pos(), QPoint(origin.x() + f.width() / 4, origin.y()));
    auto* name = d.findChild<QLabel*>("LabelName");
    EXPECT_TRUE(name && !name->text().isEmpty());
    // Returning 1 closes the box as if it had been accepted.
    return 1;
  };
  control->AboutBox();
  f.hide();
}

TEST_F(Face, KeysClicksAndFocusReachTheHost) {
  TCadenceForm& f = Form();
  f.show();
  // The form must be the active window with the list focused, or the key press would not reach the
  // list.
  QApplication::setActiveWindow(&f);
  f.EventsListView->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClick(f.EventsListView, 'a');
  // Clicks 3 pixels in from the form's bottom-right corner.
  QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(f.width() - 3, f.height() - 3));
  Lines events = rec.Take();
  // Searches instead of comparing the whole list, because focus and other events may be recorded
  // too. 'a' arrives as its code, 97.
  EXPECT_NE(std::find(events.begin(), events.end(), "Key 97"), events.end())
      << ::testing::PrintToString(events);
  EXPECT_NE(std::find(events.begin(), events.end(), "Click"), events.end())
      << ::testing::PrintToString(events);
  f.hide();
}

// --- automation ------------------------------------------------------------------------------

class Sink : public qor::com::RefCounted, public qor::automation::IDispatch {
 public:
  // Each call to Invoke adds one line: the DISPID, then Describe() of every argument in order.
  Lines events;
  // While this is -1, key presses are only recorded. From 0 up, Invoke writes this value through
  // the key event's by-reference first argument.
  int16_t answerKey = -1;
  qor::automation::HRESULT QueryInterface(const qor::com::Guid&, void** out) override {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return qor::automation::S_OK;
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  qor::automation::HRESULT GetIDOfName(std::u16string_view, qor::automation::DISPID&) override {
    // The sink is only called by id, so it resolves no names.
    return qor::automation::DISP_E_UNKNOWNNAME;
  }
  qor::automation::HRESULT Invoke(qor::automation::DISPID id, qor::automation::InvokeKind,
                                  std::vector<Variant>& args, Variant*, qor::automation::BStr*) override {
    std::string line = std::to_string(id);
    for (const Variant& a : args) line += " " + qor::automation::Describe(a);
    events.push_back(line);
    if (id == EVENT_OnKeyPress && answerKey >= 0) *args[0].Ref() = Variant(answerKey);
    return qor::automation::S_OK;
  }
};

TEST_F(Face, TheDispatchInterfaceAndTheConnectionPoint) {
  using namespace qor::automation;
  IDispatch& d = *control.Get();
  // Looks up the DISPID by name, invokes it, and expects S_OK. On failure the error text is
  // printed. It returns the call's result.
  auto call = [&](const char16_t* name, std::vector<Variant> args, InvokeKind kind = kMethod) {
    DISPID id = 0;
    EXPECT_EQ(d.GetIDOfName(name, id), S_OK) << qor::platform::ToAnsi(name);
    Variant result;
    BStr error;
    HRESULT hr = d.Invoke(id, kind, args, &result, &error);
    EXPECT_EQ(hr, S_OK) << qor::platform::ToAnsi(error);
    return result;
  };
  auto* sink = new Sink;
  // hold keeps the sink alive for the whole test; the connection point's references come on top of
  // it.
  qor::com::ComPtr<Sink> hold(sink);
  uint32_t cookie = 0;
  ASSERT_EQ(control->Advise(sink, cookie), S_OK);

  // The arguments are name, command, frequency, date, time, period and enabled. The row below
  // shows frequency 7 with date "21" listed as monthly on the 21st.
  EXPECT_EQ(call(u"SetScheduledEvent", {Variant(u"Pump"), Variant(u"on"), Variant(int32_t{7}), Variant(u"21"),
                                        Variant(u"08:00:00"), Variant(int32_t{0}), Variant(true)}),
            Variant(true));
  Variant command, frequency, date, time, period, enabled;
  // "pump" finds "Pump" because names ignore case. The values come back through by-reference
  // variants; the date comes back empty.
  EXPECT_EQ(
      call(u"GetScheduledEvent",
           {Variant(u"pump"), Variant::ByRef(&command), Variant::ByRef(&frequency), Variant::ByRef(&date),
            Variant::ByRef(&time), Variant::ByRef(&period), Variant::ByRef(&enabled)}),
      Variant(true));
  EXPECT_EQ(Describe(command) + " " + Describe(frequency) + " " + Describe(date) + " " + Describe(time) +
                " " + Describe(period) + " " + Describe(enabled),
            "BSTR \"on\" I4 7 BSTR \"\" BSTR \"08:00:00\" I4 0 BOOL true");
  Variant name;
  EXPECT_EQ(call(u"GetEventNo", {Variant(int32_t{0}), Variant::ByRef(&name)}), Variant(true));
  EXPECT_EQ(name, Variant(u"Pump"));
  EXPECT_EQ(Rows(), (Lines{"Pump [x] Every month | Every 21st at 08:00:00"}));

  call(u"Commands", {Variant(u"a;b")}, kPropertyPut);
  EXPECT_EQ(call(u"Commands", {}, kPropertyGet), Variant(u"a;b"));
  call(u"EventListColor", {Variant(int32_t{0x00FF8000})}, kPropertyPut);
  EXPECT_EQ(call(u"EventListColor", {}, kPropertyGet), Variant(int32_t{0x00FF8000}));
  call(u"EventListFont", {Variant(u"DejaVu Sans, 11, bold")}, kPropertyPut);
  // The font text is stored without the spaces after the commas.
  EXPECT_EQ(call(u"EventListFont", {}, kPropertyGet), Variant(u"DejaVu Sans,11,bold"));
  call(u"AxBorderStyle", {Variant(int32_t{2})}, kPropertyPut);
  EXPECT_EQ(call(u"AxBorderStyle", {}, kPropertyGet), Variant(int32_t{2}));
  EXPECT_EQ(call(u"NoOfEvents", {}, kPropertyGet), Variant(int32_t{1}));
  // "PUMP" still matches the caption "Pump", because the match ignores case.
  EXPECT_EQ(call(u"Execute", {Variant(u"PUMP")}), Variant(true));
  EXPECT_EQ(call(u"DeleteScheduledEvent", {Variant(u"nothing")}), Variant(false));

  // Only three calls raised events, in this order: the add, the execute (with its command), and
  // the failed delete with its error code, name and message.
  EXPECT_EQ(sink->events, (Lines{"12 BSTR \"Pump\"", "4 BSTR \"Pump\" BSTR \"on\"",
                                 "8 I4 2 BSTR \"nothing\" BSTR \"Event does not exist\""}));
  BStr eventName;
  EXPECT_EQ(control->GetEventName(EVENT_OnScheduledEvent, eventName), S_OK);
  EXPECT_EQ(eventName, u"OnScheduledEvent");

  // From now on the sink writes 0 into the key argument. The recorded line shows 'z' (122) as it
  // came in, before that write.
  sink->answerKey = 0;
  Form().show();
  QTest::keyClick(Form().EventsListView, 'z');
  EXPECT_EQ(sink->events.back(), "11 BYREF I2 122");
  Form().hide();
  // Stops the events before hold releases the sink.
  control->Unadvise(cookie);
}

TEST(CadenceComponent, IsCreatedByProgIdAndNeedsTheStoreClass) {
  using namespace qor::automation;
  EnsureWidgetApplication();
  {
    qor::com::ComPtr<IDispatch> object;
    std::string reason;
    ASSERT_EQ(qor::com::CreateInstance("Cadence3.Cadence3X", qor::com::IID_ICadence3X, object, &reason), S_OK)
        << reason;
    DISPID id = 0;
    EXPECT_EQ(object->GetIDOfName(u"NoOfEvents", id), S_OK);
    EXPECT_EQ(id, DISPID_NoOfEvents);
  }
  // A registry that knows the scheduler but not the store class.
  const std::string file = testing::TempDir() + "cadence-only.reg";
  // Removes any file left from an earlier run, so the registry holds only what the next command
  // writes.
  std::remove(file.c_str());
  // The old value is kept so that it can be restored at the end.
  const char* saved = std::getenv("QOR_REGISTRY");
  const std::string previous = saved ? saved : "";
  setenv("QOR_REGISTRY", file.c_str(), 1);
  const std::string command = std::string(QORREGSVR_TOOL) + " -s " + CADENCE_3_LIBRARY;
  // The tool writes the registration of the scheduler library alone into the file named by
  // QOR_REGISTRY.
  ASSERT_EQ(std::system(command.c_str()), 0);
  qor::com::ComPtr<IDispatch> object;
  std::string reason;
  // Asking for the versioned ProgID through IDispatch fails with CLASS_E_CLASSNOTAVAILABLE instead
  // of creating an object.
  EXPECT_EQ(qor::com::CreateInstance("Cadence3.Cadence3X.1", qor::com::IID_IDispatch, object, &reason),
            CLASS_E_CLASSNOTAVAILABLE);
  // Restores QOR_REGISTRY, or removes it if it was not set, so later tests use the normal
  // registry.
  if (saved)
    setenv("QOR_REGISTRY", previous.c_str(), 1);
  else
    unsetenv("QOR_REGISTRY");
}

// --- the real timers -------------------------------------------------------------------------

// Runs the event loop until `done` or five seconds have passed.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Checks the condition once more after the loop, so the result describes the state at the end.
  return done();
}

TEST_F(Face, RealTimersDriveMillisecondAndSecondEvents) {
  // A real clock, because real QTimers drive this test.
  control->SetClock([] { return ReadClock(QDateTime::currentDateTimeUtc()); });
  // Fast fires every 20 ms, Never has period 0, Off is disabled, and Second fires every second.
  ASSERT_TRUE(Add("Fast", kEveryMillisecond, "", "", 20));
  ASSERT_TRUE(Add("Never", kEveryMillisecond, "", "", 0));
  ASSERT_TRUE(Add("Off", kEveryMillisecond, "", "", 10, false));
  ASSERT_TRUE(Add("Second", kEverySecond, "", "", 1));
  rec.Take();
  // Each millisecond event has its own QTimer under Timers(), named "x" plus the event's name,
  // with the period as its interval.
  auto* fast = control->Timers()->findChild<QTimer*>("xFast");
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->interval(), 20);
  EXPECT_TRUE(fast->isActive());
  // A timer exists for a period-0 event and for a disabled one, but neither runs.
  EXPECT_FALSE(control->Timers()->findChild<QTimer*>("xNever")->isActive());
  EXPECT_FALSE(control->Timers()->findChild<QTimer*>("xOff")->isActive());
  auto count = [&](const std::string& line) {
    return std::count(rec.events.begin(), rec.events.end(), line);
  };
  EXPECT_TRUE(WaitFor(
      [&] { return count("Scheduled Fast do Fast") >= 3 && count("Scheduled Second do Second") >= 1; }));
  EXPECT_EQ(count("Scheduled Never do Never") + count("Scheduled Off do Off"), 0);

  ASSERT_TRUE(control->SetEnable("Fast", false));
  // Disabling stops the event's own timer at once.
  EXPECT_FALSE(fast->isActive());
  ASSERT_TRUE(control->DeleteScheduledEvent("Never"));
  // The timer is removed by a deferred delete, so deferred deletes are run before checking that it
  // is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(control->Timers()->findChild<QTimer*>("xNever"), nullptr);
}

// The example of docs/scheduler.md, run as it stands there.
TEST(CadenceScript, TheDocumentedQorinvokeExampleWorks) {
  const std::string out = testing::TempDir() + "cadence-example.txt";
  const std::string command =
      std::string(QORINVOKE_TOOL) +
      " Cadence3.Cadence3X"
      " 'call SetScheduledEvent(\"Heartbeat\", \"ping\", 2, \"\", \"\", 1, true)'"
      " 'call SetScheduledEvent(\"Backup\", \"run backup\", 5, \"\", \"02:00:00\", 0, true)'"
      " 'get NoOfEvents' 'wait 2.6' 'call Execute(\"Backup\")' > " +
      out + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
  // The first five lines are each add's event followed by the call's result, then the event count,
  // I4 2.
  EXPECT_EQ((Lines{lines.begin(), lines.begin() + 5}),
            (Lines{"event OnAddedEvent(BSTR \"Heartbeat\")", "BOOL true",
                   "event OnAddedEvent(BSTR \"Backup\")", "BOOL true", "I4 2"}));
  const auto beats =
      std::count(lines.begin(), lines.end(), "event OnScheduledEvent(BSTR \"Heartbeat\", BSTR \"ping\")");
  // Over the 2.6-second wait the heartbeat count is held within bounds instead of being checked
  // exactly.
  EXPECT_GE(beats, 2) << ::testing::PrintToString(lines);
  EXPECT_LE(beats, 4);
  // Execute raises Backup's event with its command, then returns true; these are the last two
  // lines.
  EXPECT_EQ(lines[lines.size() - 2], "event OnScheduledEvent(BSTR \"Backup\", BSTR \"run backup\")");
  EXPECT_EQ(lines.back(), "BOOL true");
}

}  // namespace
