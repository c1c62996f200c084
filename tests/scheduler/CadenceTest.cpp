// The scheduler control through its typed API: methods and their errors, the configuration
// document, the list, the tick on a pinned clock and a handler that changes the control.
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <random>

#include "CadenceFixture.h"
#include "scheduler/EventSettings.h"
#include "support/LcsXInifile.h"

using namespace qor::scheduler;
using namespace qor::scheduler::test;

namespace {

// An LCS XML document with the given events, each a list of properties already written as elements.
std::string Document(const std::vector<std::pair<std::string, std::string>>& events) {
  // The body of each event is put in unescaped, so names and values must not hold quotes or '<'.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n<LCS name=\"Cadence3\">";
  xml += "<LCS name=\"Events\">";
  for (const auto& [name, body] : events) xml += "<LCS name=\"" + name + "\">" + body + "</LCS>";
  return xml + "</LCS></LCS>";
}
// Writes one text property as an NTP_TXT element with name and value attributes.
std::string Txt(const char* key, const std::string& v) {
  return "<NTP_TXT name=\"" + std::string(key) + "\" value=\"" + v + "\"/>";
}
std::string Int(const char* key, int v) {
  return "<NTP_INT name=\"" + std::string(key) + "\" value=\"" + std::to_string(v) + "\"/>";
}
// Writes one boolean property, stored as the words true or false.
std::string Bool(const char* key, bool v) {
  return "<NTP_BOOL name=\"" + std::string(key) + "\" value=\"" + (v ? "true" : "false") + "\"/>";
}
// A stored event with the keys every frequency uses.
std::string Stored(const std::string& caption, int frequency, const std::string& time, int period, int order,
                   bool enabled = true) {
  // The command is "do <caption>", which is why firings are recorded as "Scheduled X do X".
  // NewMsConfig is written true, so millisecond periods are loaded as they are and not converted.
  return Txt("Caption", caption) + Txt("Command", "do " + caption) + Int("Frequency", frequency) +
         Txt("Time", time) + Int("Period", period) + Int("Order", order) + Bool("Enabled", enabled) +
         Bool("NewMsConfig", true);
}

// The value of one key of one event in the control's document.
std::string Key(const qor::com::ComPtr<TCadence3X>& c, const std::string& event, const char* key) {
  // Reads the control's current document afresh each time.
  qor::support::TLcsXInifile ini;
  ini.SetXml(c->ConfigXML());
  const std::string section = "Events." + event;
  // "(none)" tells a missing section or key apart from an empty value.
  if (!ini.SectionExists(section) || !ini.IsProperty(section, key)) return "(none)";
  try {
    // The reads are tried as text, then integer, then boolean, and a type that does not match
    // throws and moves on to the next. For example, Frequency is written as NTP_INT, so the text
    // read throws and "5" comes from the integer read.
    return ini.TextPropertyValue(section, key);
  } catch (const std::exception&) {
  }
  try {
    return std::to_string(ini.IntegerPropertyValue(section, key));
  } catch (const std::exception&) {
  }
  return ini.BooleanPropertyValue(section, key) ? "true" : "false";
}

using Cadence = CadenceFixture;

TEST_F(Cadence, AddingADailyEventStoresListsAndSchedulesIt) {
  ASSERT_TRUE(Add("Backup", kEveryDay, "", "02:00:00", 0));
  EXPECT_EQ(rec.Take(), (Lines{"Added Backup"}));
  EXPECT_EQ(Key(control, "Backup", "Caption"), "Backup");
  EXPECT_EQ(Key(control, "Backup", "Frequency"), "5");
  EXPECT_EQ(Key(control, "Backup", "Time"), "02:00:00");
  EXPECT_EQ(Key(control, "Backup", "Period"), "0");
  EXPECT_EQ(Key(control, "Backup", "Order"), "0");
  EXPECT_EQ(Key(control, "Backup", "Enabled"), "true");
  EXPECT_EQ(Rows(), (Lines{"Backup [x] Every day | Every day at 02:00:00"}));
  // The fixture's clock is past 02:00 on 2026-03-10, so the first firing is the next day.
  EXPECT_EQ(Show(*control->Schedule().NextFiring("Backup")), "2026-03-11 02:00:00.000");
  EXPECT_TRUE(control->IsScheduledEvent("BACKUP"));

  // Neither call adds anything. The duplicate reports error 1 and the dotted name reports error 4,
  // in the order of the calls.
  EXPECT_FALSE(Add("backup", kEveryDay, "", "03:00:00", 0)) << "names ignore case";
  EXPECT_FALSE(Add("A.B", kEveryDay, "", "03:00:00", 0));
  EXPECT_EQ(rec.Take(),
            (Lines{"Error 1 backup: Event already exist", "Error 4 A.B: \".\" in EventName is not allowed"}));
  EXPECT_EQ(control->NoOfEvents(), 1);

  ASSERT_TRUE(Add("Second", kEveryDay, "", "03:00:00", 0));
  // A new event's Order is the number of events already listed, here 1.
  EXPECT_EQ(Key(control, "Second", "Order"), "1") << "the number of listed events";
}

TEST_F(Cadence, ADottedNameLeavesOnlyTheEventsSection) {
  EXPECT_FALSE(Add("A.B", kEveryDay, "", "02:00:00", 0));
  // The failed add leaves the Events section written but empty.
  EXPECT_NE(Doc().find("<LCS name=\"Events\">\r\n  </LCS>"), std::string::npos) << Doc();
}

TEST_F(Cadence, OnceDatesTakeAnySeparator) {
  ASSERT_TRUE(Add("Xmas", kOnce, "24-12-2030", "18:00:00", 0));
  EXPECT_EQ(
      Key(control, "Xmas", "Day") + "|" + Key(control, "Xmas", "Month") + "|" + Key(control, "Xmas", "Year"),
      "24|12|2030");
  // "4.1.2031" is stored as Day "04" and Month "01", and a time without seconds is accepted.
  ASSERT_TRUE(Add("Early", kOnce, "4.1.2031", "06:00", 0));
  EXPECT_EQ(Key(control, "Early", "Day") + "|" + Key(control, "Early", "Month"), "04|01");
  ScheduledEventValues v;
  ASSERT_TRUE(control->GetScheduledEvent("xmas", v));
  // Reading the event back gives the date with '/' separators, whatever separator was given.
  EXPECT_EQ(v.date, "24/12/2030");
  EXPECT_EQ(v.command + "|" + std::to_string(v.frequency) + "|" + v.time, "do Xmas|0|18:00:00");
}

struct FieldCase {
  const char* label;
  int32_t frequency;
  const char* date;
  const char* time;
  int32_t period;
  bool valid;
};
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.label;
}

class Fields : public CadenceFixture, public ::testing::WithParamInterface<FieldCase> {};

// Add's result and whether the event exists must both match valid. A rejected event reports only
// error 8 and leaves nothing stored.
TEST_P(Fields, AreCheckedBeforeAnythingIsWritten) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(Add("E", c.frequency, c.date, c.time, c.period), c.valid);
  EXPECT_EQ(control->IsScheduledEvent("E"), c.valid);
  if (!c.valid) {
    EXPECT_EQ(rec.Take(), (Lines{"Error 8 E: Invalid date/time format"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cadence, Fields,
    ::testing::Values(FieldCase{"OnceGood", kOnce, "24/12/2030", "02:00:00", 0, true},
                      FieldCase{"OnceBadDate", kOnce, "31/02/2030", "02:00:00", 0, false},
                      FieldCase{"OnceBadTime", kOnce, "24/12/2030", "25:00", 0, false},
                      FieldCase{"MsNegativePeriod", kEveryMillisecond, "", "", -1, false},
                      FieldCase{"SecondZeroPeriod", kEverySecond, "", "", 0, true},
                      FieldCase{"MinuteTimeNotANumber", kEveryMinute, "", "x", 1, false},
                      FieldCase{"MinuteNegativeTime", kEveryMinute, "", "-5", 1, false},
                      FieldCase{"MinuteTime60", kEveryMinute, "", "60", 1, false},
                      FieldCase{"HourTime60", kEveryHour, "", "60", 1, false},
                      FieldCase{"HourNegativePeriod", kEveryHour, "", "20", -1, false},
                      FieldCase{"DayBadTime", kEveryDay, "", "noon", 0, false},
                      FieldCase{"WeekAnyDay", kEveryWeek, "x", "18:00", 0, true},
                      FieldCase{"Month32", kEveryMonth, "32", "08:00", 0, false},
                      FieldCase{"MonthNotANumber", kEveryMonth, "x", "08:00", 0, false},
                      FieldCase{"OtherFrequencyPasses", 11, "", "", 0, true}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(Cadence, AnEventStoredButNotSchedulableFailsTheCall) {
  // Day 0 passes the check but has no first firing; the event stays stored and listed.
  EXPECT_THROW(Add("M", kEveryMonth, "0", "08:00:00", 0), EScheduleError);
  EXPECT_EQ(rec.Take(), (Lines{"Added M"}));
  EXPECT_TRUE(control->IsScheduledEvent("M"));
  EXPECT_EQ(Rows(), (Lines{"M [x] Every month | Every 0th at 08:00:00"}));
  // The event is stored and listed, but the schedule holds no record for it.
  EXPECT_EQ(control->Schedule().Count(), 0u);
}

TEST_F(Cadence, ProtectedEventsAndMissingOnesReport) {
  ASSERT_TRUE(Add("P", kEveryDay, "", "02:00:00", 0));
  ASSERT_TRUE(control->SetReadOnly("P", true));
  ASSERT_TRUE(control->SetPeriodConfigurableOnly("P", true));
  rec.Take();
  EXPECT_FALSE(control->DeleteScheduledEvent("P"));
  // A single delete reports both flags, ReadOnly (6) first, then PeriodConfigurableOnly (7).
  EXPECT_EQ(rec.Take(),
            (Lines{"Error 6 P: Event is ReadOnly", "Error 7 P: Event is PeriodConfigurableOnly"}));
  EXPECT_TRUE(control->IsScheduledEvent("P"));
  EXPECT_TRUE(control->GetReadOnly("P"));
  // The scheduled record also carries the read-only flag.
  EXPECT_TRUE(control->Schedule().Records()[0].readOnly);

  EXPECT_FALSE(control->GetEnable("Nope"));
  EXPECT_FALSE(control->SetEnable("Nope", true));
  EXPECT_FALSE(control->SetReadOnly("Nope", true));
  EXPECT_EQ(control->GetCaption("No.pe"), "");
  EXPECT_FALSE(control->DeleteScheduledEvent(""));
  ScheduledEventValues v;
  EXPECT_FALSE(control->GetScheduledEvent("Nope", v));
  EXPECT_FALSE(control->Execute("Nope"));
  // Each of the seven calls on a missing name reports error 2 once, in call order. This includes
  // the dotted name and the empty name.
  EXPECT_EQ(rec.Take(), (Lines{"Error 2 Nope: Event does not exist", "Error 2 Nope: Event does not exist",
                               "Error 2 Nope: Event does not exist", "Error 2 No.pe: Event does not exist",
                               "Error 2 : Event does not exist", "Error 2 Nope: Event does not exist",
                               "Error 2 Nope: Event does not exist"}));
}

TEST_F(Cadence, CaptionsAreUniqueIgnoringCase) {
  ASSERT_TRUE(Add("A", kEveryDay, "", "02:00:00", 0));
  ASSERT_TRUE(control->SetCaption("A", "Nightly run"));
  // The lookup is by name and ignores case, and the record's caption changes along with the stored
  // one.
  EXPECT_EQ(control->GetCaption("a"), "Nightly run");
  EXPECT_EQ(control->Schedule().Find("A")->caption, "Nightly run");
  ASSERT_TRUE(Add("Nightly", kEveryDay, "", "03:00:00", 0));
  rec.Take();
  // The check compares the new name with every caption, ignoring case.
  EXPECT_FALSE(Add("NIGHTLY RUN", kEveryDay, "", "03:00:00", 0)) << "a new name may not be another's caption";
  EXPECT_EQ(rec.Take(), (Lines{"Error 3 NIGHTLY RUN: Caption already exist"}));
  EXPECT_EQ(Rows(), (Lines{"Nightly run [x] Every day | Every day at 02:00:00",
                           "Nightly [x] Every day | Every day at 03:00:00"}));
}

TEST_F(Cadence, CaptionErrors) {
  ASSERT_TRUE(Add("A", kEveryDay, "", "02:00:00", 0));
  ASSERT_TRUE(Add("B", kEveryDay, "", "03:00:00", 0));
  rec.Take();
  EXPECT_FALSE(control->SetCaption("A", "x.y"));
  EXPECT_FALSE(control->SetCaption("A", "b"));
  EXPECT_FALSE(control->SetCaption("Z", "z"));
  // A new event's caption is its name, so "b" clashes with B's caption.
  EXPECT_EQ(rec.Take(), (Lines{"Error 5 x.y: \".\" in Caption is not allowed",
                               "Error 3 b: Caption already exist", "Error 2 Z: Event does not exist"}));
}

TEST_F(Cadence, ExecuteFiresByCaptionWhateverTheState) {
  ASSERT_TRUE(Add("Off", kEveryDay, "", "02:00:00", 0, false));
  ASSERT_TRUE(control->SetCaption("Off", "Sleeper"));
  rec.Take();
  // Execute looks the event up by caption, ignoring case, and fires it even though it is disabled.
  EXPECT_TRUE(control->Execute("SLEEPER"));
  EXPECT_FALSE(control->Execute("Off")) << "by caption, not by name";
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled Off do Off", "Error 2 Off: Event does not exist"}));
  EXPECT_EQ(Show(*control->Schedule().NextFiring("Off")), "2026-03-11 02:00:00.000")
      << "the schedule is untouched";
}

TEST_F(Cadence, GetEventNoFindsTheOrder) {
  control->SetConfigXML(Document({{"Only", Stored("Only", kEveryDay, "02:00", 0, 3)}}));
  std::string name = "x";
  // The index is looked up against the stored Order values. With one event of Order 3, index 0
  // matches nothing, and the name is cleared to "".
  EXPECT_FALSE(control->GetEventNo(0, name));
  EXPECT_EQ(name, "");
  EXPECT_FALSE(control->GetEventNo(3, name)) << "the index must be below the number of events";
  // A failed GetEventNo reports no error.
  EXPECT_TRUE(rec.Take().empty());
  control->SetConfigXML(
      Document({{"A", Stored("A", kEveryDay, "02:00", 0, 1)}, {"B", Stored("B", kEveryDay, "02:00", 0, 0)}}));
  EXPECT_TRUE(control->GetEventNo(0, name));
  // Index 0 finds B, whose Order is 0, although A comes first in the document.
  EXPECT_EQ(name, "B");
}

TEST_F(Cadence, ConfigXmlListsByOrderAndSkipsEventsWithoutCaption) {
  control->SetConfigXML(Document({{"A", Stored("Alpha", kEverySecond, "", 2, 2)},
                                  {"B", Int("Frequency", kEveryDay) + Txt("Time", "01:00")},
                                  {"C", Stored("Gamma", kEveryMinute, "30", 5, 0, false)},
                                  {"D", Stored("Delta", kEveryHour, "20", 1, 1)}}));
  // Rows follow Order: C(0), D(1), A(2). B has no caption, so it is neither listed nor scheduled.
  EXPECT_EQ(Rows(), (Lines{"Gamma [ ] Every Nth minute | Every 5th minute, 30 second past the minute",
                           "Delta [x] Every Nth hour | Every hour, 20 minute past the hour",
                           "Alpha [x] Every Nth second | Every two seconds"}));
  EXPECT_EQ(control->Schedule().Count(), 3u);
  EXPECT_EQ(control->Schedule().Find("B"), nullptr);
  // Reading B's missing Caption wrote it into the document with an empty value.
  EXPECT_EQ(Key(control, "B", "Caption"), "") << "the key read is written with its default";
  EXPECT_TRUE(rec.Take().empty());

  control->SetConfigXML(Document({{"X", Int("Frequency", kEveryDay)}}));
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(control->Schedule().Count(), 0u);

  const std::string saved = Doc();
  // An empty document leaves no events, and the saved document brings back the same text byte for
  // byte.
  control->SetConfigXML("");
  EXPECT_EQ(control->NoOfEvents(), 0);
  control->SetConfigXML(saved);
  EXPECT_EQ(Doc(), saved);
}

TEST_F(Cadence, OldMillisecondPeriodsAreConvertedOnLoading) {
  control->SetConfigXML(Document({{"Fast", Txt("Caption", "Fast") + Int("Frequency", kEveryMillisecond) +
                                               Int("Period", 5) + Bool("Enabled", false)}}));
  // Without NewMsConfig, a millisecond Period is multiplied by 100 (5 becomes 500) and NewMsConfig
  // is written true.
  EXPECT_EQ(Key(control, "Fast", "Period"), "500");
  EXPECT_EQ(Key(control, "Fast", "NewMsConfig"), "true");
  EXPECT_EQ(Rows(), (Lines{"Fast [ ] Every Nth millisecond | Every 500th millisecond"}));
  control->SetConfigXML(Doc());
  // On the second load the flag is set, so 500 stays 500 instead of becoming 50000.
  EXPECT_EQ(Key(control, "Fast", "Period"), "500") << "once";
}

TEST_F(Cadence, ABadDocumentOrABadEventIsReportedAndTheRestLoads) {
  control->SetConfigXML("<LCS name=\"Cadence3\"><LCS name=\"Events\"><oops");
  Lines errors = rec.Take();
  ASSERT_FALSE(errors.empty());
  // A document that cannot be parsed reports the XML error first.
  EXPECT_EQ(errors[0], "Error 8 Lcs access error: LcsXml error for Cadence3");

  control->SetConfigXML(Document({{"A", Stored("A", kEveryDay, "02:00", 0, 0)},
                                  {"B", Stored("B", kEveryHour, "75", 1, 1)},
                                  {"C", Stored("C", kEveryDay, "nonsense", 0, 2)},
                                  {"D", Stored("D", kEveryDay, "04:00", 0, 3)}}));
  // B (minute 75 past the hour) and C ("nonsense" as a time) give one report for the whole load.
  EXPECT_EQ(rec.Take(), (Lines{"Error 8 Lcs access error: Lcs access error"}));
  EXPECT_EQ(Rows().size(), 4u) << "listed so that a person can mend them";
  // Only A and D are scheduled, so D, which comes after a bad event, is the second record.
  ASSERT_EQ(control->Schedule().Count(), 2u);
  EXPECT_EQ(control->Schedule().Records()[1].name, "D") << "events after a bad one are scheduled";

  for (const char* garbage : {"\xff\xfe<", "<LCS name=\"\">",
                              "<?xml version=\"1.0\"?><LCS name=\"a\"><LCS name=\"Events\"><LCS name=\"x\">"
                              "<NTP_INT name=\"Frequency\" value=\"99999999999\"/></LCS></LCS></LCS>"}) {
    // Each input only has to be survived; whatever it reports is drained and not checked.
    control->SetConfigXML(garbage);
    rec.Take();
  }
}

TEST_F(Cadence, AHostileDocumentSchedulesOnlyWhatIsSound) {
  control->SetConfigXML(Document({{"Back", Stored("Back", kEverySecond, "", -5, 0)},
                                  {"Lowest", Stored("Lowest", kEveryMinute, "-2147483648", 1, 1)},
                                  {"Hours", Stored("Hours", kEveryHour, "20", INT32_MIN, 2)},
                                  {"Week", Stored("Week", kEveryWeek, "18:00", 0, 3) +
                                               Txt("DayOfWeek", "-2147483648")},
                                  {"Zero", Stored("Zero", kEverySecond, "", 0, 4)},
                                  {"Good", Stored("Good", kEverySecond, "", 1, 5)}}));
  // The six events hold a negative period, INT32_MIN as a time, as a period and as a day of the
  // week, a zero period and one good event. The whole load gives one report.
  EXPECT_EQ(rec.Take(), (Lines{"Error 8 Lcs access error: Lcs access error"})) << "one report for the load";
  EXPECT_EQ(Rows().size(), 6u) << "all listed, so that a person can mend them";
  EXPECT_EQ(control->Schedule().Count(), 3u);
  for (const char* t : {"10:00:00.000", "10:00:00.500", "10:00:01.000", "10:00:01.500"}) {
    SetNow((std::string("2026-03-10 ") + t).c_str());
    Tick();
  }
  // Ticks at 0, 0.5, 1.0 and 1.5 seconds after 10:00 fire only Good, once at 10:00:00 and once at
  // 10:00:01.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled Good do Good", "Scheduled Good do Good"}));
}

TEST_F(Cadence, PeriodZeroNeverFiresWhateverTheUnit) {
  // The names are "Z" plus the frequency's number, so each is unique.
  for (int32_t f : {kEveryMillisecond, kEverySecond, kEveryMinute, kEveryHour})
    ASSERT_TRUE(Add("Z" + std::to_string(f), f, "", "0", 0)) << f;
  rec.Take();
  Tick();
  SetNow("2026-03-10 10:00:00.500");
  Tick();
  EXPECT_TRUE(rec.Take().empty());
  // All four are in the schedule, but a period of 0 never comes due.
  EXPECT_EQ(control->Schedule().Count(), 4u) << "scheduled, never due";
}

// The list as a control shows it: caption, check box and Scheduled column per row.
Lines ListOf(TCadence3X& c) {
  Lines rows;
  // Reads from the given control's own form, so that a control outside the fixture can be compared
  // with it.
  QTreeWidget* list = static_cast<TCadenceForm*>(c.Form())->EventsListView;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    rows.push_back(list->topLevelItem(i)->text(0).toStdString() +
                   (list->topLevelItem(i)->checkState(0) == Qt::Checked ? " [x] " : " [ ] ") +
                   list->topLevelItem(i)->text(2).toStdString());
  return rows;
}

// Changing one event at a time updates one row and one record; after every step the list, the
// records and the caption checks are what reading the whole document afresh gives.
class OneAtATime : public CadenceFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OneAtATime, ShowsWhatAFullReadShows) {
  // Three of Order 0 and two of Order 2: the ties of the list's rule.
  control->SetConfigXML(Document({{"K", Stored("K", kEveryDay, "01:00", 0, 0)},
                                  {"L", Stored("L", kEveryDay, "02:00", 0, 0)},
                                  {"M", Stored("M", kEveryDay, "03:00", 0, GetParam())},
                                  {"N", Stored("N", kEveryDay, "04:00", 0, 0)},
                                  {"P", Stored("P", kEveryDay, "05:00", 0, 2)},
                                  {"Q", Stored("Q", kEveryDay, "06:00", 0, 2)}}));
  // fresh only ever loads the fixture's current document. Default locale formats keep its texts
  // comparable with the fixture's.
  qor::com::ComPtr<TCadence3X> fresh(new TCadence3X);
  fresh->SetLocaleFormats(qor::platform::LocaleFormats{});
  // The fixed seed makes the 300 steps the same on every run, so a failing step can be replayed.
  std::mt19937 random(11);
  // Returns a number from 0 to n-1.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* names[] = {"A", "b", "C", "d", "E", "K", "L", "M", "N", "P", "Q"};
  for (int step = 0; step < 300; ++step) {
    const std::string name = names[pick(11)];
    switch (pick(10)) {
      case 0:
      case 1:
        // The time is "0d:00", with d from 0 to 9, and the enabled state is random. Adding an
        // existing name simply fails.
        Add(name, kEveryDay, "", "0" + std::to_string(pick(10)) + ":00", 0, pick(2) == 0);
        break;
      case 2:
      case 3:
      case 4:
        // The caption "c" plus a name may clash with another caption and fail. Such errors are
        // drained at the end.
        control->SetCaption(name, std::string("c") + names[pick(11)]);
        break;
      case 5:
      case 6:
      case 7:
        control->SetEnable(name, pick(2) == 0);
        break;
      case 8:
        // Only one step in four of this branch deletes, to keep events around.
        if (pick(4) == 0) control->DeleteScheduledEvent(name);
        break;
      default:
        // Moving needs at least two rows. Whether Up or Down is enabled for the picked row is left
        // to the form.
        if (Form().RowCount() > 1) {
          Form().SelectRow(pick(Form().RowCount()));
          QTest::mouseClick(pick(2) ? Form().btnUp : Form().btnDown, Qt::LeftButton);
        }
        break;
    }
    fresh->SetConfigXML(Doc());
    ASSERT_EQ(Rows().size(), static_cast<std::size_t>(control->NoOfEvents())) << "step " << step;
    ASSERT_EQ(ListOf(*control.Get()), ListOf(*fresh.Get())) << "step " << step;
    std::vector<std::string> records, freshRecords;
    // The records are compared as sorted name|caption pairs, so their order in Records() does not
    // matter.
    for (const EventRec& r : control->Schedule().Records()) records.push_back(r.name + "|" + r.caption);
    for (const EventRec& r : fresh->Schedule().Records()) freshRecords.push_back(r.name + "|" + r.caption);
    std::sort(records.begin(), records.end());
    std::sort(freshRecords.begin(), freshRecords.end());
    ASSERT_EQ(records, freshRecords) << "step " << step;
  }
  // Drains the errors from the failed adds and caption changes.
  rec.Take();
}

INSTANTIATE_TEST_SUITE_P(Cadence, OneAtATime, ::testing::Values(5, -1),
                         [](const auto& row) { return row.param < 0 ? "WithANegativeOrder" : "Sorted"; });

TEST_F(Cadence, TheTickFiresThroughTheEventTimer) {
  // S fires every 5 seconds and Off every second but disabled; only S may fire.
  ASSERT_TRUE(Add("S", kEverySecond, "", "", 5));
  ASSERT_TRUE(Add("Off", kEverySecond, "", "", 1, false));
  rec.Take();
  Tick();
  SetNow("2026-03-10 10:00:04.900");
  Tick();
  SetNow("2026-03-10 10:00:05.000");
  Tick();
  // S fires at the start time 10:00:00 and at 10:00:05, not at 10:00:04.900.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled S do S", "Scheduled S do S"}));
}

TEST_F(Cadence, EnablingThroughSetEnableStartsAfreshAndThroughTheCheckBoxKeepsThePhase) {
  // Off is disabled with a 60-second period, and the clock moves to 10:00:30 before it is enabled.
  ASSERT_TRUE(Add("Off", kEverySecond, "", "", 60, false));
  SetNow("2026-03-10 10:00:30.000");
  Tick();
  rec.Take();
  // Through the check box: the event waits for its regular occurrence at 10:01:00.
  Form().EventsListView->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(rec.Take(), (Lines{"Change Off"}));
  EXPECT_EQ(Key(control, "Off", "Enabled"), "true");
  SetNow("2026-03-10 10:00:31.000");
  Tick();
  EXPECT_TRUE(rec.Take().empty());
  // Disabled and enabled again through SetEnable: the first firing is now.
  ASSERT_TRUE(control->SetEnable("Off", false));
  // SetEnable starts the event afresh, so the tick at 10:00:31 fires it at once.
  ASSERT_TRUE(control->SetEnable("Off", true));
  rec.Take();
  Tick();
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled Off do Off"}));
}

TEST_F(Cadence, AHandlerMayDeleteEventsAndEvenReleaseTheControl) {
  for (const char* n : {"A", "B", "C"}) ASSERT_TRUE(Add(n, kEverySecond, "", "", 1));
  rec.Take();
  rec.onScheduled = [this](const std::string& name) {
    // B is deleted while A's firing is handled, before B's turn in the same pass.
    if (name == "A") control->DeleteScheduledEvent("B");
  };
  Tick();
  // B's deletion is recorded between A and C, and C still fires in that pass.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled A do A", "Deleted B", "Scheduled C do C"}));

  rec.onScheduled = [this](const std::string&) { control.Reset(); };
  SetNow("2026-03-10 10:00:01.000");
  // The timer is looked up before the handler can release the control. Calling timeout directly
  // runs the pass at once.
  auto* timer = control->Timers()->findChild<QTimer*>("EventTimer");
  QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
  // A and C fire (B is gone), and only then is the control destroyed.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled A do A", "Scheduled C do C", "Destroy"}))
      << "the control goes when its handler's pass is over";
  // Runs any deferred deletes left by the release before the fixture ends.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Cadence, AHandlerThatThrowsEndsThePassNotTheProcess) {
  for (const char* n : {"A", "B"}) ASSERT_TRUE(Add(n, kEverySecond, "", "", 1));
  rec.Take();
  rec.onScheduled = [](const std::string& name) {
    if (name == "A") throw std::runtime_error("host failed");
  };
  Tick();
  // The failure is reported as error 8 under A's name with the thrown text, and B does not fire in
  // that pass.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled A do A", "Error 8 A: host failed"}))
      << "the host's own failure, named by the event whose handler threw";
  rec.onScheduled = nullptr;
  SetNow("2026-03-10 10:00:01.000");
  Tick();
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled A do A", "Scheduled B do B"}))
      << "B, left behind, comes a tick late";
  // B was due at 10:00:00 and fired at the 10:00:01 tick. Its next firing is one period after
  // 10:00:00, which is 10:00:01, so it is already due at the next tick.
  EXPECT_EQ(Show(*control->Schedule().NextFiring("B")), "2026-03-10 10:00:01.000") << "one behind: next tick";

  ASSERT_TRUE(Add("Fast", kEveryMillisecond, "", "", 50));
  rec.Take();
  rec.onScheduled = [](const std::string&) { throw std::runtime_error("host failed"); };
  auto* fast = control->Timers()->findChild<QTimer*>("xFast");
  ASSERT_NE(fast, nullptr);
  // A millisecond event's own timer also reports a handler that throws, instead of letting it pass
  // on.
  QMetaObject::invokeMethod(fast, "timeout", Qt::DirectConnection);
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled Fast do Fast", "Error 8 Fast: host failed"}));
}

TEST_F(Cadence, ARefusedDocumentLosesNothing) {
  ASSERT_TRUE(Add("A", kEverySecond, "", "", 1));
  ASSERT_TRUE(Add("B", kEveryDay, "", "02:00:00", 0));
  const std::string saved = Doc();
  const Lines rows = Rows();
  rec.Take();
  for (const char* garbage : {"<garbage", "<LCS name=\"Cadence3\"><LCS name=\"Events\"><oops"}) {
    control->SetConfigXML(garbage);
    // Both inputs are refused with the same report before anything changes.
    EXPECT_EQ(rec.Take(), (Lines{"Error 8 Lcs access error: LcsXml error for Cadence3"})) << garbage;
    EXPECT_EQ(Doc(), saved) << "a host that stores the document now stores the same schedule";
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(control->Schedule().Count(), 2u);
  }
  Tick();
  // The schedule still runs: A fires, and B, daily at 02:00, is not due.
  EXPECT_EQ(rec.Take(), (Lines{"Scheduled A do A"}));
}

TEST_F(Cadence, DestructionReportsAndTakesTheFormAlong) {
  ASSERT_TRUE(Add("Fast", kEveryMillisecond, "", "", 50));
  QPointer<QWidget> form = control->Form();
  QPointer<QObject> timers = control->Timers();
  rec.Take();
  control.Reset();
  // Releasing the last reference raises Destroy and deletes both the form and the timers' object,
  // which the QPointers see as null.
  EXPECT_EQ(rec.Take(), (Lines{"Destroy"}));
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(timers.isNull());
}

}  // namespace
