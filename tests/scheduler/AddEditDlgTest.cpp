// The edit dialog on its own, over a real store: the fields each frequency shows, when OK is
// enabled, what typing keeps, what OK writes, and editing protected events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "CadenceFixture.h"
#include "platform/resources/Resources.h"
#include "platform/ui/ScriptedPrompts.h"
#include "scheduler/AddEditDlg.h"
#include "scheduler/EventSettings.h"
#include "scheduler/Schedule.h"

using namespace qor::scheduler;
using qor::scheduler::test::At;
using Lines = std::vector<std::string>;

namespace {

// The control's side of the dialog: its document, its errors, its clock.
struct Owner : IAddEditOwner {
  // The store the dialog reads events from and writes them to; Key inspects it after OK, and tests
  // seed events into it before LoadEvent.
  qor::support::TLcsXInifile ini{"Cadence3"};
  qor::ui::ScriptedPrompts prompts;
  qor::platform::LocaleFormats locale;
  // Each ReportError call adds one line here as "id name: text", so a test compares every reported
  // error in order with a single vector.
  Lines errors;
  // LocalNow returns this value, so the dialog's presets come from it: day of month 10 for a
  // monthly event, Tuesday for a weekly one, and 2026-03-10 for a switch to Once. Tests may move
  // it before the dialog reads it.
  double now = At("2026-03-10 10:15:00");  // a Tuesday
  // Counts DisableSelectionButtons calls; the Cancel test expects exactly one.
  int selectionCleared = 0;

  qor::support::TLcsXInifile& Settings() override { return ini; }
  void ReportError(int32_t id, const std::string& name, const std::string& text) override {
    errors.push_back(std::to_string(id) + " " + name + ": " + text);
  }
  qor::ui::IPrompts& Prompts() override { return prompts; }
  const qor::platform::LocaleFormats& Locale() const override { return locale; }
  double LocalNow() override { return now; }
  void DisableSelectionButtons() override { ++selectionCleared; }
};

class Dialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qor::scheduler::test::EnsureWidgetApplication(); }
  // English is fixed so label texts, weekday names and messages compare against English strings. A
  // question with no scripted answer fails the test instead of blocking. The dialog is built here,
  // after owner, because it is given owner.
  Dialog() {
    qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageEnglish);
    owner.prompts.SetOnUnexpected(
        [](const std::string& q) { ADD_FAILURE() << "unexpected question: " << q; });
    dlg = std::make_unique<TfrmAddEdit>(owner);
  }
  // Resets the language after each test so no later test inherits English.
  ~Dialog() override { qor::platform::SetUiLanguageForTesting(0); }

  // The visible fields of the schedule box: label text@y and field name@y.
  std::string Shown() {
    // Labels are listed before fields, each in a fixed order, and hidden widgets are skipped.
    // Every entry ends with a space, so Once gives "Date:@44 Time:@68 DatePicker@40 TimePicker@64
    // ".
    std::string s;
    for (QLabel* l : {dlg->DateLabel, dlg->TimeLabel})
      if (!l->isHidden()) s += l->text().toStdString() + "@" + std::to_string(l->y()) + " ";
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->DatePicker, dlg->DateComboBox, dlg->DateEdit,
                                                      dlg->TimePicker, dlg->TimeEdit})
      if (!w->isHidden()) s += w->objectName().toStdString() + "@" + std::to_string(w->y()) + " ";
    return s;
  }
  // Returns "(none)" for an absent key. Otherwise it tries a text read, then an integer read, then
  // a boolean read, moving on only when a read throws. Text comes first, so a stored "04" comes
  // back with its leading zero.
  std::string Key(const std::string& event, const char* key) {
    const std::string section = "Events." + event;
    if (!owner.ini.IsProperty(section, key)) return "(none)";
    try {
      return owner.ini.TextPropertyValue(section, key);
    } catch (const std::exception&) {
    }
    try {
      return std::to_string(owner.ini.IntegerPropertyValue(section, key));
    } catch (const std::exception&) {
    }
    return owner.ini.BooleanPropertyValue(section, key) ? "true" : "false";
  }
  // Order 4 goes to PrepareAdd, which is why Write expects Order 4. The name is typed key by key
  // so the edit's filtering applies. Frequency is set last, and a frequency change empties
  // DateEdit and TimeEdit, so callers type into those only after Fill.
  void Fill(const char* name, int frequency) {
    dlg->PrepareAdd(4);
    QTest::keyClicks(dlg->NameEdit, name);
    dlg->CommandComboBox->setEditText("go");
    dlg->FrequencyComboBox->setCurrentIndex(frequency);
  }

  // Declared before dlg, so owner is built before the dialog that is given it and destroyed after
  // it.
  Owner owner;
  std::unique_ptr<TfrmAddEdit> dlg;
};

struct LayoutCase {
  const char* label;
  int frequency;
  // The exact string Shown() must return for this frequency.
  const char* shown;
};
// Makes gtest print the case label, rather than raw bytes, when a parameter fails.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.label;
}

class Layout : public Dialog, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, ShowsTheFieldsTheFrequencyNeeds) {
  dlg->FrequencyComboBox->setCurrentIndex(GetParam().frequency);
  EXPECT_EQ(Shown(), GetParam().shown);
}

// The generator turns each label into the test name, so labels must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Dialog, Layout,
    ::testing::Values(
        LayoutCase{"Once", kOnce, "Date:@44 Time:@68 DatePicker@40 TimePicker@64 "},
        LayoutCase{"Millisecond", kEveryMillisecond, "Period:@44 TimeEdit@40 "},
        LayoutCase{"Second", kEverySecond, "Period:@44 TimeEdit@40 "},
        LayoutCase{"Minute", kEveryMinute, "Period:@44 Seconds:@68 DateEdit@40 TimeEdit@64 "},
        LayoutCase{"Hour", kEveryHour, "Period:@44 Minutes:@68 DateEdit@40 TimeEdit@64 "},
        LayoutCase{"Day", kEveryDay, "Time:@44 TimePicker@40 "},
        LayoutCase{"Week", kEveryWeek, "Day of week:@44 Time:@68 DateComboBox@40 TimePicker@64 "},
        LayoutCase{"Month", kEveryMonth, "Day of month:@44 Time:@68 DateEdit@40 TimePicker@64 "}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(Dialog, FormAndControlsHaveTheirPlaces) {
  EXPECT_EQ(dlg->size(), QSize(500, 243));
  EXPECT_EQ(dlg->EventsGroupBox->geometry(), QRect(8, 8, 397, 97));
  EXPECT_EQ(dlg->ScheduleGroupBox->geometry(), QRect(8, 112, 397, 97));
  EXPECT_EQ(dlg->NameEdit->geometry(), QRect(88, 40, 301, 21));
  EXPECT_EQ(dlg->CommandComboBox->geometry(), QRect(88, 64, 301, 21));
  EXPECT_EQ(dlg->FrequencyComboBox->geometry(), QRect(88, 16, 301, 21));
  EXPECT_EQ(dlg->btnOK->geometry(), QRect(414, 8, 70, 22));
  EXPECT_EQ(dlg->btnCancel->geometry(), QRect(414, 36, 70, 22));
  EXPECT_TRUE(dlg->btnOK->isDefault());
  // A fresh dialog has no name or command yet, so OK starts disabled.
  EXPECT_FALSE(dlg->btnOK->isEnabled());
  EXPECT_EQ(dlg->FrequencyComboBox->count(), 8);
  EXPECT_EQ(dlg->FrequencyComboBox->itemText(1).toStdString(), "Every Nth millisecond");
  EXPECT_EQ(dlg->DateComboBox->itemText(6).toStdString(), "Sunday");
  dlg->OfferCommands("start;;stop");
  dlg->OfferCommands("");
  // Two offers, one with an empty piece between separators and one empty, leave two entries and
  // nothing typed in the edit.
  EXPECT_EQ(dlg->CommandComboBox->count(), 2);
  EXPECT_EQ(dlg->CommandComboBox->currentText().toStdString(), "") << "offering commands types none";
}

struct OkCase {
  const char* label;
  int frequency;
  const char* dateEdit;
  const char* timeEdit;
  // Expected OK state after Fill and the two edits, while the command is still "go".
  bool enabled;
};
void PrintTo(const OkCase& c, std::ostream* os) {
  *os << c.label;
}

class OkButton : public Dialog, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkButton, IsEnabledWhenTheInputIsComplete) {
  const OkCase& c = GetParam();
  Fill("E", c.frequency);
  dlg->DateEdit->setText(c.dateEdit);
  dlg->TimeEdit->setText(c.timeEdit);
  EXPECT_EQ(dlg->btnOK->isEnabled(), c.enabled);
  dlg->CommandComboBox->setEditText("");
  // The same dialog loses OK as soon as the command is emptied, whatever the frequency.
  EXPECT_FALSE(dlg->btnOK->isEnabled()) << "a command is always needed";
}

// Seconds must fit within a minute (59 passes, 75 fails). Minutes of 0 pass. Day of month passes
// at 0 and fails at 32, when empty, and at a number too long to hold. Once and Week need nothing
// typed because their picker and combo always hold a value.
INSTANTIATE_TEST_SUITE_P(Dialog, OkButton,
                         ::testing::Values(OkCase{"OnceNeedsNothingMore", kOnce, "", "", true},
                                           OkCase{"SecondNeedsAPeriod", kEverySecond, "", "", false},
                                           OkCase{"SecondWithPeriod", kEverySecond, "", "5", true},
                                           OkCase{"MinuteSeconds75", kEveryMinute, "5", "75", false},
                                           OkCase{"MinuteSeconds59", kEveryMinute, "5", "59", true},
                                           OkCase{"MinuteWithoutPeriod", kEveryMinute, "", "30", false},
                                           OkCase{"HourMinutes0", kEveryHour, "1", "0", true},
                                           OkCase{"MonthDay0", kEveryMonth, "0", "", true},
                                           OkCase{"MonthDay32", kEveryMonth, "32", "", false},
                                           OkCase{"MonthEmpty", kEveryMonth, "", "", false},
                                           OkCase{"MonthHugeNumber", kEveryMonth, "99999999999", "", false},
                                           OkCase{"WeekNeedsNothingMore", kEveryWeek, "", "", true}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(Dialog, TypingKeepsOnlyWhatTheFieldTakes) {
  // Minute is chosen first so both DateEdit and TimeEdit are the numeric fields being typed into.
  dlg->FrequencyComboBox->setCurrentIndex(kEveryMinute);
  QTest::keyClicks(dlg->NameEdit, "a.b");
  // The '.' is dropped, and the cursor stays at the end of what was kept, position 2.
  EXPECT_EQ(dlg->NameEdit->text().toStdString(), "ab");
  EXPECT_EQ(dlg->NameEdit->cursorPosition(), 2);
  QTest::keyClicks(dlg->DateEdit, "1x5");
  QTest::keyClicks(dlg->TimeEdit, "-3 0");
  // Only digits are kept: "1x5" becomes "15", and "-3 0" becomes "30".
  EXPECT_EQ(dlg->DateEdit->text().toStdString() + "|" + dlg->TimeEdit->text().toStdString(), "15|30");
  dlg->FrequencyComboBox->setCurrentIndex(kEveryHour);
  EXPECT_EQ(dlg->DateEdit->text().toStdString() + "|" + dlg->TimeEdit->text().toStdString(), "|")
      << "switching the frequency empties the fields";
  dlg->FrequencyComboBox->setCurrentIndex(kEveryMonth);
  // Month presets the day of month from owner.now, which is 2026-03-10.
  EXPECT_EQ(dlg->DateEdit->text().toStdString(), "10") << "today's day of the month";
}

TEST_F(Dialog, WeeklyPresetsTodayAndSundayToo) {
  dlg->FrequencyComboBox->setCurrentIndex(kEveryWeek);
  EXPECT_EQ(dlg->DateComboBox->currentText().toStdString(), "Tuesday");
  // Moved before Fill because PrepareAdd and the frequency change read the clock then. Sunday must
  // be preset too, not only weekdays.
  owner.now = At("2026-03-08 10:00");  // a Sunday
  Fill("Sun", kEveryWeek);
  EXPECT_EQ(dlg->DateComboBox->currentText().toStdString(), "Sunday");
  QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  // Sunday is stored as 7, while Tuesday is stored as 2 in the Write cases.
  EXPECT_EQ(Key("Sun", "DayOfWeek"), "7");
}

// An event edited from another frequency to "Once" offers today, not a date long gone.
TEST_F(Dialog, SwitchingAnEventToOnceOffersToday) {
  // The event is written into the same store through TEventSettings, so the dialog has something
  // to load.
  owner.ini.ForceSections("Events.Daily");
  TEventSettings ev(owner.ini, "Daily");
  ev.SetCaption("Daily");
  ev.SetCommand("go");
  ev.SetFrequency(kEveryDay);
  ev.SetTime("06:30:00");
  std::string reason;
  // Order 0 is passed in; on failure, reason holds the explanation, which is printed here.
  ASSERT_TRUE(dlg->LoadEvent("Daily", 0, reason)) << reason;
  dlg->FrequencyComboBox->setCurrentIndex(kOnce);
  // The date comes from owner.now, not from anything stored in the daily event.
  EXPECT_EQ(dlg->DatePicker->date(), QDate(2026, 3, 10));
}

// What OK writes, by frequency; Fill adds the name, the command "go" and Order 4.
struct WriteCase {
  const char* label;
  int frequency;
  const char* dateEdit;
  const char* timeEdit;
  // Expected key and value pairs beyond the common keys; "(none)" means the key must not be
  // written.
  std::vector<std::pair<const char*, const char*>> keys;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.label;
}

class Write : public Dialog, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Write, StoresTheFieldsOfTheFrequency) {
  const WriteCase& c = GetParam();
  Fill("E", c.frequency);
  // Both pickers are set for every case, so each expected key shows whether a frequency writes the
  // picker values or leaves them out. For example, Day writes Time 07:05:09 but no Day key.
  dlg->DatePicker->setDate(QDate(2030, 12, 4));
  dlg->TimePicker->setTime(QTime(7, 5, 9));
  dlg->DateEdit->setText(c.dateEdit);
  dlg->TimeEdit->setText(c.timeEdit);
  // Checked so the stored Enabled reads "true" in the common check.
  dlg->EnabledCheckBox->setChecked(true);
  ASSERT_TRUE(dlg->btnOK->isEnabled());
  QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  ASSERT_TRUE(dlg->Saved());
  EXPECT_EQ(dlg->SavedName(), "E");
  EXPECT_EQ(Key("E", "Caption") + " " + Key("E", "Command") + " " + Key("E", "Order") + " " +
                Key("E", "Enabled") + " " + Key("E", "Frequency"),
            "E go 4 true " + std::to_string(c.frequency));
  for (auto [key, value] : c.keys) EXPECT_EQ(Key("E", key), value) << key;
}

// Once splits its date into Day "04", Month "12" and Year "2030". Millisecond adds NewMsConfig and
// drops Time, while Second writes no NewMsConfig.
INSTANTIATE_TEST_SUITE_P(
    Dialog, Write,
    ::testing::Values(
        WriteCase{
            "Once", kOnce, "", "", {{"Day", "04"}, {"Month", "12"}, {"Year", "2030"}, {"Time", "07:05:09"}}},
        WriteCase{"Millisecond",
                  kEveryMillisecond,
                  "",
                  "250",
                  {{"Period", "250"}, {"NewMsConfig", "true"}, {"Time", "(none)"}}},
        WriteCase{"Second", kEverySecond, "", "5", {{"Period", "5"}, {"NewMsConfig", "(none)"}}},
        WriteCase{"Minute", kEveryMinute, "5", "30", {{"Period", "5"}, {"Time", "30"}}},
        WriteCase{"Hour", kEveryHour, "2", "07", {{"Period", "2"}, {"Time", "07"}}},
        WriteCase{"Day", kEveryDay, "", "", {{"Time", "07:05:09"}, {"Day", "(none)"}}},
        WriteCase{"Week", kEveryWeek, "", "", {{"DayOfWeek", "2"}, {"Time", "07:05:09"}}},
        WriteCase{"Month", kEveryMonth, "21", "", {{"DayOfMonth", "21"}, {"Time", "07:05:09"}}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(Dialog, ANameOrCaptionInUseKeepsTheDialogOpen) {
  // Section "Taken" with caption "Shown" blocks both typings: "taken" by name despite its case
  // (error 1), and "Shown" by caption (error 3).
  owner.ini.ForceSections("Events.Taken");
  owner.ini.WriteString("Events.Taken", "Caption", "Shown");
  for (const char* name : {"taken", "Shown"}) {
    // Each attempt gets a fresh, shown dialog, so isVisible tells whether OK closed it.
    dlg = std::make_unique<TfrmAddEdit>(owner);
    dlg->show();
    Fill(name, kEveryDay);
    owner.prompts.AnswerMessage(qor::ui::Answer::Ok,
                                "Information|Two events with same name is not allowed|Ok");
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->Saved());
  }
  EXPECT_EQ(owner.errors, (Lines{"1 taken: Event already exist", "3 Shown: Caption already exist"}));
  // Neither refused attempt added a section to the store.
  EXPECT_EQ(owner.ini.SectionNames("Events"), (Lines{"Taken"}));
}

TEST_F(Dialog, EditingKeepsTheNameAndProtectionDecidesWhatCanChange) {
  owner.ini.ForceSections("Events.Pump");
  TEventSettings ev(owner.ini, "Pump");
  ev.SetCaption("Water pump");
  ev.SetCommand("pump on");
  ev.SetFrequency(kEveryWeek);
  ev.SetDayOfWeek("5");
  ev.SetTime("06:30:00");
  ev.SetReadOnly(true);
  ev.SetEnabled(false);
  std::string reason;
  // Loaded with order 2, which OK writes back unchanged.
  ASSERT_TRUE(dlg->LoadEvent("Pump", 2, reason)) << reason;
  // The name edit shows the caption, while SavedName later gives the section name "Pump".
  EXPECT_EQ(dlg->NameEdit->text().toStdString(), "Water pump");
  // DayOfWeek "5" is shown as Friday, matching 7 for Sunday.
  EXPECT_EQ(dlg->DateComboBox->currentText().toStdString(), "Friday");
  for (QWidget* w : std::initializer_list<QWidget*>{
           dlg->NameEdit, dlg->CommandComboBox, dlg->FrequencyComboBox, dlg->DateComboBox, dlg->TimePicker})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // On a read-only event, only the Enabled box and Cancel stay usable, so OK can change nothing
  // but Enabled.
  EXPECT_TRUE(dlg->EnabledCheckBox->isEnabled());
  EXPECT_TRUE(dlg->btnCancel->isEnabled());
  dlg->EnabledCheckBox->setChecked(true);
  QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  ASSERT_TRUE(dlg->Saved());
  EXPECT_EQ(dlg->SavedName(), "Pump");
  // Every protected value survives the save; only Enabled changed, from false to true.
  EXPECT_EQ(Key("Pump", "Caption") + "|" + Key("Pump", "Command") + "|" + Key("Pump", "DayOfWeek") + "|" +
                Key("Pump", "Time") + "|" + Key("Pump", "ReadOnly") + "|" + Key("Pump", "Enabled") + "|" +
                Key("Pump", "Order"),
            "Water pump|pump on|5|06:30:00|true|true|2");

  ev.SetReadOnly(false);
  ev.SetPeriodConfigOnly(true);
  // A new dialog loads the changed protection from the same store.
  dlg = std::make_unique<TfrmAddEdit>(owner);
  ASSERT_TRUE(dlg->LoadEvent("Pump", 2, reason));
  // Period-only protection locks the command but leaves frequency and time editable. OK is enabled
  // at once because the loaded event is complete.
  EXPECT_FALSE(dlg->CommandComboBox->isEnabled());
  EXPECT_TRUE(dlg->FrequencyComboBox->isEnabled());
  EXPECT_TRUE(dlg->TimePicker->isEnabled());
  EXPECT_TRUE(dlg->btnOK->isEnabled());
}

TEST_F(Dialog, EventsThatCannotBeShownAreRefused) {
  owner.ini.ForceSections("Events.Trip");
  TEventSettings ev(owner.ini, "Trip");
  ev.SetCaption("Trip");
  ev.SetFrequency(kOnce);
  ev.SetTime("08:00:00");
  std::string reason;
  // A Once event with a time but no date is refused.
  EXPECT_FALSE(dlg->LoadEvent("Trip", 0, reason)) << "a Once event without a date";
  ev.SetFrequency(kEveryDay);
  ev.SetTime("soon");
  // A fresh dialog makes the second refusal independent of the first load.
  dlg = std::make_unique<TfrmAddEdit>(owner);
  EXPECT_FALSE(dlg->LoadEvent("Trip", 0, reason));
  // An unreadable time is refused, and reason quotes the stored text.
  EXPECT_EQ(reason, "'soon' is not a valid time");
}

TEST_F(Dialog, CancelWritesNothingAndClearsTheSelection) {
  Fill("E", kEveryDay);
  dlg->btnCancel->click();
  EXPECT_FALSE(dlg->Saved());
  // Cancel clears the owner's selection exactly once and writes no Events section.
  EXPECT_EQ(owner.selectionCleared, 1);
  EXPECT_FALSE(owner.ini.SectionExists("Events"));
}

}  // namespace
