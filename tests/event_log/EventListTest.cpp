// The event list frame on a real widget: the add path, filters, capacity, menu, snapshot and the
// change reports, with the clock and locale pinned.
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <functional>

#include "../common/CellNeeds.h"
#include "EventLogFixture.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;
using qor::automation::SafeArray;
using qor::automation::Variant;
using qor::automation::VT_I4;

namespace {

// Tests of the event list frame drive a real widget through the FrameTest fixture, with a pinned
// clock, locale and prompts, and read back three views of its state: Memory() for kept events,
// oldest first; Rows() for shown rows, top first; and changes for the property reports. Levels and
// LevelsOf convert between level lists and the VT_I4 array Variant that the filter level property
// takes and returns. The parameterised AddPath and ChangeReports suites run a short action per
// case and compare the fixture's views with the expected lines. The rest covers layout, menus,
// sender entries, snapshots, forwarding and large lists.
Variant Levels(std::vector<int32_t> levels) {
  std::vector<Variant> items(levels.begin(), levels.end());
  return Variant(SafeArray::Of(VT_I4, std::move(items)));
}

std::vector<int32_t> LevelsOf(const Variant& v) {
  std::vector<int32_t> out;
  // A Variant that holds no array gives an empty list, so an unset or empty filter reads back as
  // no levels.
  if (const SafeArray* a = v.Array())
    for (const Variant& item : a->items) out.push_back(qor::automation::Convert(item, VT_I4)->I4());
  return out;
}

// One behaviour of the add path and the filters: what the frame holds and shows afterwards.
struct ListCase {
  const char* label;
  std::function<void(FrameTest&)> act;
  Lines memory;  // oldest first
  Lines rows;    // top first
};

// Each instance gets its own FrameTest, so one case's capacity or filter settings never reach the
// next.
class AddPath : public FrameTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(AddPath, MemoryAndRows) {
  GetParam().act(*this);
  EXPECT_EQ(Memory(), GetParam().memory);
  EXPECT_EQ(Rows(), GetParam().rows);
}

// Sender and description are the same letter, which gives memory lines such as "1|A|A".
void AddABCD(FrameTest& f) {
  for (const char* s : {"A", "B", "C", "D"}) f.Add(1, s, s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddPath,
    ::testing::Values(
        ListCase{"CapacityThreeKeepsTheNewest",
                 [](FrameTest& fx) {
                   // With capacity 3 the fourth add evicts A, so memory holds B, C, D and the rows
                   // show the newest on top.
                   fx.frame->SetMaxNoOfEvents(3);
                   AddABCD(fx);
                 },
                 {"1|B|B", "1|C|C", "1|D|D"}, {"0|1|D|D", "0|1|C|C", "0|1|B|B"}},
        ListCase{"HiddenLevelTwoIsNotKept",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   EXPECT_EQ(f.Add(1, "A"), 1);
                   // Level 2 is not in the default filter and add-all is off, so the event is
                   // dropped and the returned count stays 1.
                   EXPECT_EQ(f.Add(2, "B"), 1) << "the count without the discarded event";
                 },
                 {"1|A|"}, {"0|1|A|"}},
        ListCase{"HiddenEventStillMakesRoomAtCapacity",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.frame->SetMaxNoOfEvents(2);
                   f.Add(1, "A");
                   f.Add(1, "B");
                   // The hidden level 2 event still evicts A at capacity 2 before it is dropped,
                   // which leaves only B and a count of 1.
                   EXPECT_EQ(f.Add(2, "C"), 1);
                 },
                 {"1|B|"}, {"0|1|B|"}},
        ListCase{"AddAllKeepsHiddenAndTheLevelEntryShowsThemInOrder",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.frame->SetAddAllEventsToMemory(true);
                   f.Add(2, "A");
                   f.Add(1, "B");
                   // With add-all on, all three events are kept (count 3) but only level 1 passes
                   // the default filter, so one row shows.
                   EXPECT_EQ(f.Add(2, "C"), 3);
                   EXPECT_EQ(f.frame->RowCount(), 1);
                   // Turning on the level 2 entry rebuilds the rows from memory, with both level 2
                   // events slotted in around B by age.
                   f.Entry(TEventListView::ShowInfo2Entry)->trigger();
                 },
                 {"2|A|", "1|B|", "2|C|"}, {"0|2|C|", "0|1|B|", "0|2|A|"}},
        ListCase{"FreezeKeepsWithoutShowingUntilThawed",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.Add(1, "A");
                   f.frame->SetFreeze(true);
                   f.Add(1, "B");
                   // While frozen, B is kept in memory but no row is added for it.
                   EXPECT_EQ(f.frame->RowCount(), 1);
                   f.Entry(TEventListView::FreezeEntry)->trigger();
                   // The freeze entry toggles the frozen state, so one trigger thaws the list and
                   // B's row appears on top.
                   EXPECT_FALSE(f.frame->Freeze());
                 },
                 {"1|A|", "1|B|"}, {"0|1|B|", "0|1|A|"}},
        ListCase{"LevelSevenIsAWarning", [](FrameTest& fx) { fx.Add(7, "A", "x"); }, {"0|A|x"},
                 {"1||A|x"}},
        ListCase{"AlarmIconAndEmptyFirstColumn", [](FrameTest& fx) { fx.Add(-1, "A", "x"); },
                 {"-1|A|x"}, {"2||A|x"}},
        ListCase{"CapacityLoweredFromTenToFour",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.frame->SetMaxNoOfEvents(10);
                   // S1 to S10 fill capacity 10 exactly; lowering it to 4 drops the six oldest, so
                   // 7 to 10 remain.
                   for (int i = 1; i <= 10; ++i) f.Add(1, "S", std::to_string(i));
                   f.frame->SetMaxNoOfEvents(4);
                 },
                 {"1|S|7", "1|S|8", "1|S|9", "1|S|10"}, {"0|1|S|10", "0|1|S|9", "0|1|S|8", "0|1|S|7"}},
        ListCase{"SenderFilterIsCaseSensitive",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.frame->SetFilterSender("Pump");
                   f.Add(1, "Pump", "mine");
                   // The sender filter compares case-sensitively, so "pump" is rejected and never
                   // kept.
                   f.Add(1, "pump", "other");
                 },
                 {"1|Pump|mine"}, {"0|1|Pump|mine"}},
        ListCase{"FilterLevelThreeAndAlarm",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.frame->SetAddAllEventsToMemory(true);
                   // The filter is stored in the order given, without sorting, as the check below
                   // shows.
                   f.frame->SetFilterLevel(Levels({3, -1}));
                   // Add-all keeps all five levels, while the rows show only 3 and -1 until the
                   // warnings entry adds level 0.
                   for (int level : {-1, 0, 1, 2, 3}) f.Add(level, "S");
                   EXPECT_EQ(LevelsOf(f.frame->FilterLevel()), (std::vector<int32_t>{3, -1})) << "as given";
                   f.Entry(TEventListView::ShowWarningsEntry)->trigger();
                   // The warnings entry puts 0 before the stored levels, so the list reads {0, 3,
                   // -1}; the rows then show 3, the warning and the alarm, newest first.
                   EXPECT_EQ(LevelsOf(f.frame->FilterLevel()), (std::vector<int32_t>{0, 3, -1}));
                 },
                 {"-1|S|", "0|S|", "1|S|", "2|S|", "3|S|"}, {"0|3|S|", "1||S|", "2||S|"}},
        ListCase{"DeleteTheSelectedRow",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   AddABCD(fx);
                   // Row 1 counted from the top is C, because D is the newest and sits in row 0.
                   f.frame->SelectRow(1);  // C
                   f.Entry(TEventListView::DeleteSelectedEntry)->trigger();
                 },
                 {"1|A|A", "1|B|B", "1|D|D"}, {"0|1|D|D", "0|1|B|B", "0|1|A|A"}},
        ListCase{"NothingDeletedWhileTheEntryIsDisabled",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.Add(1, "A");
                   f.frame->SelectRow(0);
                   // With popup clearing disabled, DeleteSelected does nothing even though a row
                   // is selected.
                   f.frame->SetEnablePopupClear(false);
                   f.frame->DeleteSelected();
                 },
                 {"1|A|"}, {"0|1|A|"}},
        ListCase{"EmptyLogKeepsTheSenders",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   AddABCD(fx);
                   // Emptying the log clears memory and rows but keeps every sender that was
                   // remembered and its menu entry.
                   f.Entry(TEventListView::EmptyLogEntry)->trigger();
                   EXPECT_EQ(f.frame->RememberedSenders().size(), 4u);
                   EXPECT_EQ(f.frame->SenderMenu()->actions().size(), 4);
                 },
                 {}, {}},
        ListCase{"SetLogSizeThroughTheInputBox",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   AddABCD(fx);
                   // The prompts answer three input boxes in order: " 2 " with the expected
                   // caption, text and current size 20, then "x", then cancel. Surrounding blanks
                   // are accepted, so the first answer sets the capacity to 2 and evicts A and B.
                   f.prompts.AnswerInput(" 2 ", "input Eventlog size|Enter new size|20").AnswerInput("x").AnswerInput(std::nullopt);
                   for (int i = 0; i < 3; ++i) f.Entry(TEventListView::SetLogSizeEntry)->trigger();
                   EXPECT_EQ(f.frame->MaxNoOfEvents(), 2) << "text that is no number, and cancel, keep it";
                 },
                 {"1|C|C", "1|D|D"}, {"0|1|D|D", "0|1|C|C"}},
        ListCase{"RebuildShowsEventsThatArrivedWhileFrozen",
                 [](FrameTest& fx) {
                   auto& f = fx;
                   f.frame->SetFreeze(true);
                   f.Add(1, "A");
                   // RefreshView rebuilds the rows from memory even while frozen, so A shows
                   // without a thaw.
                   f.frame->RefreshView();
                 },
                 {"1|A|"}, {"0|1|A|"}}),
    [](const auto& row) { return std::string(row.param.label); });

// A plain fixture alias that keeps the non-parameterised tests under one suite name.
class Frame : public FrameTest {};

TEST_F(Frame, ViewLayoutAndTimeColumn) {
  QTableView* v = frame->ListView();
  // Column 0 has a fixed width of 30 and the last column stretches; headers do not react to
  // clicks.
  EXPECT_EQ(v->horizontalHeader()->sectionSize(0), 30);
  EXPECT_TRUE(v->horizontalHeader()->stretchLastSection());
  EXPECT_FALSE(v->horizontalHeader()->sectionsClickable());
  EXPECT_EQ(v->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(v->editTriggers(), QAbstractItemView::NoEditTriggers);
  const QAbstractItemModel* m = v->model();
  // Column 0 has no caption; columns 1 to 3 hold time, sender and event.
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString().toStdString(), "");
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString().toStdString(), "Time");
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString().toStdString(), "Sender");
  EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString().toStdString(), "Event");

  Add(1, "A");
  // The pinned clock moves one second for each Add, so B's time below is one second later than
  // A's.
  EXPECT_EQ(frame->RowTexts(0).time, "07/12/2004 14:03:06") << "the locale's short date and long time";
  // In this format, nn is minutes and DD, MM, YYYY are day, month and year, as the next
  // expectation reads.
  frame->SetTimeFormat("hh:nn:ss DD:MM:YYYY");
  Add(1, "B");
  EXPECT_EQ(frame->RowTexts(0).time, "14:03:07 07:12:2004");
  // A format change affects only rows added later; rows already there keep their text until a
  // rebuild.
  EXPECT_EQ(frame->RowTexts(1).time, "07/12/2004 14:03:06") << "rows shown before keep their text";
  frame->RefreshView();
  EXPECT_EQ(frame->RowTexts(1).time, "14:03:06 07:12:2004") << "until the next rebuild";
}

using qor::testing::CellNeeds;

// The time and sender columns fit their widest texts in whatever font the view has (the machine's,
// or one set through the control), and the event column takes the rest; the user may still resize.
TEST_F(Frame, ColumnsFitTheirTextsInTheViewsFont) {
  // An empty format falls back to the locale's date and time text, which the first row of
  // ViewLayoutAndTimeColumn also shows.
  frame->SetTimeFormat("");
  frame->resize(1000, 300);
  frame->show();
  // Long sender, description and time texts chosen to make columns 1 and 2 as wide as they can
  // get.
  frame->AddEvent(1, "255.255.255.255:65535", "MsQueue : 12 [ms] MsNet : 3 [ms] id = 7",
                  *qor::platform::TryEncodeDateTime({2088, 12, 28, 20, 58, 58, 0}));
  frame->AddEvent(1, kWidestSender, "x", At(1));
  QTableView* v = frame->ListView();
  QHeaderView* header = v->horizontalHeader();
  // A size of 0 means the font is left as it is; 7 and 14 then set point sizes through the
  // control, and the columns must refit each time.
  for (int points : {0, 7, 14}) {
    if (points > 0) frame->SetFontSize(points);
    SCOPED_TRACE(points);
    for (int row : {0, 1}) {
      EXPECT_GE(header->sectionSize(1), CellNeeds(v, row, 1)) << frame->RowTexts(row).time;
      EXPECT_GE(header->sectionSize(2), CellNeeds(v, row, 2)) << frame->RowTexts(row).sender;
    }
    // The right edge of column 3 must equal the viewport width, so the event column takes exactly
    // the space left over.
    EXPECT_EQ(header->sectionPosition(3) + header->sectionSize(3), v->viewport()->width()) << "the event column takes the rest";
  }
  EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Interactive);
  EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Interactive);
  // Resizing by hand is allowed and must survive hiding and showing the widget again.
  header->resizeSection(2, 40);
  EXPECT_EQ(header->sectionSize(2), 40) << "the user's width holds";
  frame->hide();
  frame->show();
  EXPECT_EQ(header->sectionSize(2), 40) << "and is not taken back at the next show";
}

// Cases of a text as a row shows it, with a limit of 10.
struct ShownCase {
  const char* label;
  std::string text, shown;
};

class ShownTexts : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTexts, OneLineAndCut) { EXPECT_EQ(ShownText(GetParam().text, 10), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownTexts,
    ::testing::Values(ShownCase{"ShortStaysAsItIs", "Cmd;a=1", "Cmd;a=1"},
                      ShownCase{"EmptyStaysEmpty", "", ""},
                      ShownCase{"ControlCharactersBecomeBlanks", "a\r\nb\tc", "a b c"},
                      ShownCase{"JustAtTheLimitIsWhole", "0123456789", "0123456789"},
                      ShownCase{"OneOverIsCutWithTheWholeLength", "0123456789A", "0123456789 \x85 (11 bytes)"},
                      ShownCase{"ALineBreakAcrossTheCutIsOneBlank", "012345678\r\nB", "012345678  \x85 (12 bytes)"}),
    [](const auto& row) { return std::string(row.param.label); });

// A row shows a megabyte text cut with its whole size; the memory and the rows' texts keep its first
// 64 KiB, the forwarding (and the log file) the whole text.
TEST_F(Frame, ALongTextIsShownCutAndKeptWhole) {
  // The text is 1048576 'A's plus CR LF and "end", 1048581 bytes in all, which is the size the
  // shown suffix must name.
  const std::string big = std::string(1 << 20, 'A') + "\r\nend";
  Add(1, "S", big);
  const QAbstractItemModel* m = frame->ListView()->model();
  const QString shown = m->index(0, 3).data().toString();
  // The shown text and the tooltip may exceed kShownTextLimit only by the 32 bytes allowed for the
  // marker and size.
  EXPECT_LE(static_cast<std::size_t>(shown.size()), kShownTextLimit + 32);
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\u2026 (1048581 bytes)"))) << shown.right(40).toStdString();
  EXPECT_LE(static_cast<std::size_t>(m->index(0, 3).data(Qt::ToolTipRole).toString().size()), kShownTextLimit + 32);
  EXPECT_EQ(frame->EventAt(0).Description, KeptText(big));
  // Memory keeps KeptText(big), whose length is kKeptTextLimit plus 18; KeptTextSize reads the
  // full original size back out of it.
  EXPECT_EQ(frame->EventAt(0).Description.size(), kKeptTextLimit + 18);
  EXPECT_EQ(KeptTextSize(frame->EventAt(0).Description), big.size());
  EXPECT_EQ(frame->RowTexts(0).description, KeptText(big));
  // Forwarding gets the whole megabyte text, uncut.
  EXPECT_EQ(forwarded, (Lines{"1|S|" + big}));
}

TEST_F(Frame, PopupMenuEntries) {
  struct Expected {
    const char* caption;
    int tag;
    bool checked;
  };
  // The 21 expected entries in menu order: the caption ("" for a separator), the tag property and
  // whether the entry starts checked.
  const std::vector<Expected> expected = {
      {"Show &Alarms", 2, true},       {"Show &Warnings", 1, true},
      {"", 0, false},                  {"Show Info messages level &1", 0, true},
      {"Show Info messages level &2", 0, false}, {"Show Info messages level &3", 0, false},
      {"", 0, false},                  {"Show all senders", 0, false},
      {"Show only this sender...", 1000, false}, {"", 0, false},
      {"Set log &size ...", 3, false}, {"&Empty log", 4, false},
      {"Delete selected message", 5, false}, {"&Freeze log", 0, false},
      {"", 0, false},                  {"Configuration ...", 0, false},
      {"", 0, false},                  {"Copy message to clipboard", 0, false},
      {"Copy log to clipboard", 0, false}, {"", 0, false},
      {"Add all messages to memory", 0, false}};
  ASSERT_EQ(frame->MenuEntries().size(), expected.size());
  EXPECT_EQ(frame->PopupMenu()->actions().size(), 21);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QAction* a = frame->MenuEntries()[i];
    EXPECT_EQ(a, frame->PopupMenu()->actions()[static_cast<int>(i)]) << i;
    // A separator is expected exactly where the caption is empty.
    EXPECT_EQ(a->isSeparator(), *expected[i].caption == 0) << i;
    EXPECT_EQ(a->text().toStdString(), expected[i].caption) << i;
    if (!a->isSeparator()) {
      // Separators have no tag to check.
      EXPECT_EQ(a->property("tag").toInt(), expected[i].tag) << i;
    }
    EXPECT_EQ(a->isChecked(), expected[i].checked) << i;
    EXPECT_TRUE(a->icon().isNull()) << "menu entries show no images";
  }
  // Entry 8, "Show only this sender...", opens the sender submenu.
  EXPECT_EQ(Entry(8)->menu(), frame->SenderMenu());

  std::vector<std::string> hooks;
  frame->onConfiguration = [&] { hooks.push_back("configuration"); };
  frame->onCopyMessage = [&] { hooks.push_back("copy message"); };
  frame->onCopyLog = [&] { hooks.push_back("copy log"); };
  // Entries 15, 17 and 18 are configuration, copy message and copy log, and each calls its own
  // hook.
  for (int i : {15, 17, 18}) Entry(i)->trigger();
  EXPECT_EQ(hooks, (Lines{"configuration", "copy message", "copy log"}));

  frame->SetEnablePopupClear(false);
  EXPECT_FALSE(Entry(11)->isEnabled());
  EXPECT_FALSE(Entry(12)->isEnabled());
  // Only the empty-log and delete entries (tags 4 and 5) follow EnablePopupClear; set log size
  // (tag 3) stays enabled.
  EXPECT_TRUE(Entry(10)->isEnabled()) << "tag 3 is not governed";
  EXPECT_FALSE(frame->EnablePopupClear());
}

TEST_F(Frame, SenderEntriesAndRememberedSenders) {
  // Senders arrive as S01 .. S21: the 21st removes the first in order; the menu keeps 21 entries.
  for (int i = 21; i >= 1; --i) Add(1, "S" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  const Lines& remembered = frame->RememberedSenders();
  // Twenty remain out of 21 senders; the one dropped is the first in sort order, S01, so S02 is
  // now at the front.
  EXPECT_EQ(remembered.size(), 20u);
  EXPECT_EQ(remembered.front(), "S02") << "S01, first in order, made way for itself";
  // The menu keeps 21 entries in arrival order, so S21 is the first entry.
  EXPECT_EQ(frame->SenderMenu()->actions().size(), 21);
  EXPECT_EQ(SenderEntryCaptions().front(), "S21");
  Add(1, "T22");
  Lines captions = SenderEntryCaptions();
  EXPECT_EQ(captions.size(), 21u);
  // T22 makes the menu drop its oldest entry, S21, and the remembered set drop S02, its lowest
  // name.
  EXPECT_EQ(captions.front(), "S20") << "the oldest entry left for the 22nd";
  EXPECT_EQ(captions.back(), "T22");
  EXPECT_EQ(remembered.front(), "S03");
  // S01 is added twice after it was dropped from the remembered set, yet it must appear only once
  // among the sender entries.
  Add(1, "S01");
  Add(1, "S01");
  EXPECT_EQ(std::count(frame->SenderEntries().begin(), frame->SenderEntries().end(),
                       EventListCore::SenderEntry{"S01", false}),
            1)
      << "a sender that keeps dropping out of the remembered ones gets one entry, not one per event";
}

TEST_F(Frame, SenderEntriesFollowTheFilterLetterCaseAside) {
  frame->SetAddAllEventsToMemory(true);
  frame->SetFilterSender("Pump");
  Add(1, "Pump");
  // With add-all on, "pump" is kept though filtered out, and it shares the "Pump" entry instead of
  // getting one of its own.
  Add(1, "pump");
  Add(1, "Valve");
  // Sender captions mark the active filter sender with " [x]".
  EXPECT_EQ(SenderEntryCaptions(), (Lines{"Pump [x]", "Valve"})) << "pump is known as Pump";
  EXPECT_TRUE(Entry(8)->isChecked());
  EXPECT_FALSE(Entry(7)->isChecked());

  // Reports are cleared first so the final check covers only the picks and the show-all triggers.
  changes.clear();
  // Picking the second sender entry sets the filter to Valve and rebuilds the rows to show only
  // its event.
  frame->SenderMenu()->actions()[1]->trigger();
  EXPECT_EQ(frame->FilterSender(), "Valve");
  EXPECT_EQ(SenderEntryCaptions(), (Lines{"Pump", "Valve [x]"}));
  EXPECT_EQ(Rows(), (Lines{"0|1|Valve|"}));
  Entry(TEventListView::ShowAllSendersEntry)->trigger();
  EXPECT_EQ(frame->FilterSender(), "");
  EXPECT_TRUE(Entry(7)->isChecked());
  EXPECT_FALSE(Entry(8)->isChecked());
  EXPECT_EQ(SenderEntryCaptions(), (Lines{"Pump", "Valve"}));
  // Show all clears the filter, so all three kept events show again.
  EXPECT_EQ(Rows().size(), 3u);
  // A second trigger while the filter is already empty only flips the checks between entries 7 and
  // 8.
  Entry(TEventListView::ShowAllSendersEntry)->trigger();
  EXPECT_FALSE(Entry(7)->isChecked()) << "the entry flips its own check";
  EXPECT_TRUE(Entry(8)->isChecked());
  EXPECT_TRUE(changes.empty()) << "picks and show-all report nothing";
}

TEST_F(Frame, SenderWithAnAmpersandIsPickedAsItIs) {
  Add(1, "R&D", "kept");
  // The menu caption doubles the ampersand so it is shown as a literal character; triggering still
  // filters on the raw "R&D".
  EXPECT_EQ(frame->SenderMenu()->actions()[0]->text().toStdString(), "R&&D") << "shown with its &, no accelerator";
  frame->SenderMenu()->actions()[0]->trigger();
  EXPECT_EQ(frame->FilterSender(), "R&D");
  EXPECT_EQ(Rows(), (Lines{"0|1|R&D|kept"}));
}

TEST_F(Frame, FilterLevelValues) {
  // A single integer is accepted as a one-level filter; only entry 4, info level 2, ends up
  // checked.
  frame->SetFilterLevel(Variant(int32_t{2}));
  EXPECT_TRUE(frame->ShowsLevel(2));
  EXPECT_FALSE(frame->ShowsLevel(1));
  EXPECT_TRUE(Entry(4)->isChecked());
  EXPECT_FALSE(Entry(0)->isChecked());
  // Duplicates and out-of-range values are stored and returned as they were given.
  frame->SetFilterLevel(Levels({2, -2, 9, -2, -2}));
  EXPECT_EQ(LevelsOf(frame->FilterLevel()), (std::vector<int32_t>{2, -2, 9, -2, -2})) << "returned as given";
  std::vector<Variant> texts{Variant(u"3"), Variant(u"-1")};
  // String elements that read as integers are converted, so "3" and "-1" enable those levels.
  frame->SetFilterLevel(Variant(SafeArray::Of(qor::automation::VT_BSTR, texts)));
  EXPECT_TRUE(frame->ShowsLevel(3) && frame->ShowsLevel(-1));
  // A string that is not a number throws EFilterLevelError and leaves the previous filter as it
  // was.
  EXPECT_THROW(frame->SetFilterLevel(Variant(u"high")), EFilterLevelError);
  EXPECT_TRUE(frame->ShowsLevel(3) && frame->ShowsLevel(-1)) << "a failed set changes nothing";
  // An empty Variant shows no levels and clears every level check.
  frame->SetFilterLevel(Variant());
  for (int l = -1; l <= 3; ++l) EXPECT_FALSE(frame->ShowsLevel(l));
  for (int i : {0, 1, 3, 4, 5}) EXPECT_FALSE(Entry(i)->isChecked());
  Entry(0)->trigger();
  // Two clicks on the alarms entry turn level -1 on and then off, which leaves an empty set that
  // reads back as an empty Variant.
  Entry(0)->trigger();
  EXPECT_TRUE(frame->FilterLevel().IsEmpty()) << "an empty set is the empty value";
}

// Each action and the change reports it gives: exactly those listed, none of the excluded ones.
struct ChangeCase {
  const char* label;
  std::function<void(FrameTest&)> act;
  Lines reports;
};

class ChangeReports : public FrameTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeReports, ReportedExactly) {
  // Two events are added first so actions such as delete and sender pick have something to act on;
  // clearing changes drops the reports from setup.
  Add(1, "A");
  Add(1, "B");
  changes.clear();
  GetParam().act(*this);
  EXPECT_EQ(changes, GetParam().reports);
}

// ACT wraps a statement list as a capture-less case action, with f as a short alias for the
// fixture.
#define ACT(body) [](FrameTest& fx) { auto& f = fx; body; }
INSTANTIATE_TEST_SUITE_P(
    Settings, ChangeReports,
    ::testing::Values(
        ChangeCase{"SameCapacity", ACT(f.frame->SetMaxNoOfEvents(20)), {}},
        ChangeCase{"CapacityZeroBecomesOne", ACT(f.frame->SetMaxNoOfEvents(0); EXPECT_EQ(f.frame->MaxNoOfEvents(), 1)),
                   {"MaxNoOfEvents"}},
        ChangeCase{"TimeFormat", ACT(f.frame->SetTimeFormat("hh"); f.frame->SetTimeFormat("hh")), {"TimeFormat"}},
        ChangeCase{"FilterLevelSameSetInAnotherOrder", ACT(f.frame->SetFilterLevel(Levels({1, 0, -1, 7}))), {}},
        ChangeCase{"FilterLevelNewSet", ACT(f.frame->SetFilterLevel(Levels({2}))), {"FilterLevel"}},
        ChangeCase{"LevelEntryOnEveryClick", ACT(f.Entry(4)->trigger(); f.Entry(4)->trigger()),
                   {"FilterLevel", "FilterLevel"}},
        ChangeCase{"FilterSender", ACT(f.frame->SetFilterSender("A"); f.frame->SetFilterSender("A")), {"FilterSender"}},
        ChangeCase{"FreezeAndItsEntry", ACT(f.frame->SetFreeze(false); f.Entry(13)->trigger()), {"Freeze"}},
        ChangeCase{"AddAllAndItsEntry", ACT(f.Entry(20)->trigger(); f.frame->SetAddAllEventsToMemory(true)),
                   {"AddAllEventsToMemory"}},
        ChangeCase{"EnablePopupClear", ACT(f.frame->SetEnablePopupClear(true); f.frame->SetEnablePopupClear(false)),
                   {"EnablePopupClear"}},
        ChangeCase{"ViewSettings",
                   ACT(f.frame->SetTimeCaption("Tid"); f.frame->SetTimeCaption("Tid"); f.frame->SetBackColor(0x00FFFF);
                       f.frame->SetFontColor(0x0000FF); f.frame->SetFontName("Serif")),
                   {"Captions", "BackColor", "FontColor", "FontName"}},
        ChangeCase{"LogSettings",
                   ACT(f.frame->SetLogFile("x.log"); f.frame->SetLogging(true); f.frame->SetLogging(true);
                       f.frame->SetSaveHistory(true)),
                   {"LogFile", "Logging", "SaveHistory"}},
        ChangeCase{"LogSizeEntry", ACT(f.prompts.AnswerInput("30"); f.Entry(10)->trigger()), {"MaxNoOfEvents"}},
        ChangeCase{"ClearDeletePickAndShowAllReportNothing",
                   ACT(f.frame->SelectRow(0); f.Entry(12)->trigger(); f.frame->SenderMenu()->actions()[0]->trigger();
                       f.Entry(7)->trigger(); f.Entry(11)->trigger()),
                   {}}),
    [](const auto& row) { return std::string(row.param.label); });
#undef ACT

TEST_F(Frame, SnapshotArrays) {
  // A Variant with no array counts as 99, so a missing array cannot pass as a count of 0 or 2.
  auto count = [](const Variant& v) { return v.Array() ? v.Array()->Count() : 99u; };
  // Before any snapshot, Level holds two empty elements instead of an empty array.
  EXPECT_EQ(count(frame->Level()), 2u) << "two empty elements before the first snapshot";
  EXPECT_TRUE(frame->Level().Array()->items[0].IsEmpty());
  // Taking a snapshot of an empty log returns 0 and makes all four arrays empty.
  EXPECT_EQ(frame->GetEventLogValues(), 0);
  for (const Variant& v : {frame->Level(), frame->When(), frame->Sender(), frame->Description()})
    EXPECT_EQ(count(v), 0u);
  Add(-1, "Pump", "Over");
  // Level 9 is stored as 0, the way level 7 is in the add-path cases; the 8-bit sender comes back
  // as a UTF-16 string.
  Add(9, "Caf\xe9", "x");
  ASSERT_EQ(frame->GetEventLogValues(), 2);
  const auto& levels = frame->Level().Array()->items;
  // Levels come back as 16-bit integers.
  EXPECT_EQ(levels[0], Variant(int16_t{-1}));
  EXPECT_EQ(levels[1], Variant(int16_t{0}));
  EXPECT_EQ(frame->When().Array()->items[0], Variant(qor::automation::Date{At(1)}));
  EXPECT_EQ(frame->Sender().Array()->items[1], Variant(u"Caf\u00e9")) << "wide texts";
  EXPECT_EQ(frame->Description().Array()->items[0], Variant(u"Over"));
  Add(1, "later");
  // An event added after the snapshot does not change the arrays until GetEventLogValues is called
  // again.
  EXPECT_EQ(count(frame->Level()), 2u) << "a copy of the last snapshot";
}

TEST_F(Frame, ForwardingSeesTheLevelAsPassedForEveryEvent) {
  Add(7, "A", "x");
  Add(3, "B", "hidden and discarded");
  // Forwarding gets the level as passed, 7 rather than 0, and also gets the hidden level 3 event
  // that is then dropped.
  EXPECT_EQ(forwarded, (Lines{"7|A|x", "3|B|hidden and discarded"}));
}

TEST_F(Frame, AddFromInsideTheForwardingHookIsReentrant) {
  int depth = 0;
  // The hook echoes the first alarm back into AddEvent with its sender as the description; depth
  // keeps it to one echo.
  frame->SetForward([&](int32_t level, const std::string& sender, const std::string&) {
    if (level == -1 && depth++ == 0) frame->AddEvent(1, "Echo", sender, At(99));
  });
  // The returned count is 1, not 2, because it is taken before the nested add from the hook.
  EXPECT_EQ(Add(-1, "A", "x"), 1) << "the count is taken before forwarding";
  EXPECT_EQ(Memory(), (Lines{"-1|A|x", "1|Echo|A"}));
}

TEST_F(Frame, ThousandsOfRowsWithoutRebuilding) {
  frame->SetMaxNoOfEvents(5000);
  // Counts modelReset signals; adds must insert rows rather than reset the model.
  int resets = 0;
  // The counter lives as long as this body; the frame (and its model, which resets as it goes) lives
  // on in the fixture, so the connection ends with `counting`.
  QObject counting;
  QObject::connect(frame->ListView()->model(), &QAbstractItemModel::modelReset, &counting, [&] { ++resets; });
  frame->resize(600, 300);
  frame->show();
  // 12000 adds at capacity 5000 keep events 7000 to 11999, newest on top.
  for (int i = 0; i < 12000; ++i) Add(1, "S", std::to_string(i));
  QApplication::processEvents();
  EXPECT_EQ(resets, 0) << "adding inserts rows; it never resets the model";
  EXPECT_EQ(frame->RowCount(), 5000);
  EXPECT_EQ(frame->RowTexts(0).description, "11999");
  EXPECT_EQ(frame->RowTexts(4999).description, "7000");
}

TEST_F(Frame, SelectionFollowsItsEventWhileAFullListMoves) {
  frame->SetMaxNoOfEvents(3);
  // With capacity 3 and A, B, C added, row 1 holds B, because C is on top.
  for (const char* s : {"A", "B", "C"}) Add(1, s);
  frame->SelectRow(1);  // B
  Add(1, "D");
  EXPECT_EQ(Rows(), (Lines{"0|1|D|", "0|1|C|", "0|1|B|"}));
  // D evicts A and pushes B down to row 2, and the selection moves with it.
  EXPECT_EQ(frame->SelectedRow(), 2);
  Add(1, "E");
  // E evicts B, so the selection is cleared to -1 rather than left on another event.
  EXPECT_EQ(frame->SelectedRow(), -1) << "B left with its row";
  Add(1, "F");
  // The hidden level 2 event evicts D at capacity, then is itself dropped.
  Add(2, "hidden");
  EXPECT_EQ(Rows(), (Lines{"0|1|F|", "0|1|E|"})) << "a hidden event still made room";
  EXPECT_EQ(Memory(), (Lines{"1|E|", "1|F|"}));
}

class ClassicFrame : public FrameTest {
 protected:
  // The fixture is built with the options from EventListOptions::ChronicleX instead of the
  // defaults.
  ClassicFrame() : FrameTest(EventListOptions::ChronicleX()) {}
};

TEST_F(ClassicFrame, OlderControlsVariant) {
  // These options start with capacity 250, a 13-entry menu with other captions, and show-all
  // checked.
  EXPECT_EQ(frame->MaxNoOfEvents(), 250);
  EXPECT_EQ(frame->MenuEntries().size(), 13u);
  EXPECT_EQ(Entry(10)->text().toStdString(), "Set eventlog &size");
  EXPECT_EQ(Entry(11)->text().toStdString(), "Delete eventlog");
  EXPECT_EQ(Entry(12)->text().toStdString(), "Delete selected event");
  EXPECT_TRUE(Entry(7)->isChecked()) << "\"Show all senders\" at creation";
  // Every event is kept whatever its level; level 2 is not shown, so no row appears.
  EXPECT_EQ(Add(2, "A"), 1) << "every event is kept";
  EXPECT_EQ(frame->RowCount(), 0);
  frame->SetFilterSender("Zed");
  // Setting the filter text adds it to the remembered senders, yet creates no menu entry and
  // leaves the checks alone.
  EXPECT_EQ(frame->RememberedSenders(), (Lines{"A", "Zed"})) << "the filter text is remembered";
  EXPECT_EQ(SenderEntryCaptions(), (Lines{"A"}));
  EXPECT_TRUE(Entry(7)->isChecked()) << "checks untouched by the property";
  frame->SenderMenu()->actions()[0]->trigger();
  // After a pick, the sender entry itself stays unchecked and the "only this sender" entry becomes
  // checked.
  EXPECT_FALSE(frame->SenderMenu()->actions()[0]->isChecked()) << "sender entries never show a check";
  EXPECT_TRUE(Entry(8)->isChecked());
}

}  // namespace
