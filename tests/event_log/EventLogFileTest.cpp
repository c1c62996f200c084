// The event log file on real files: the line format, writing per shown event, reading the newest
// lines back, failures (a missing directory, a full disk), and the event history in a settings
// document through the facade.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <random>
#include <tuple>

#include "EventLogFixture.h"
#include "event_log/EventHistory.h"
#include "event_log/EventLogFile.h"
#include "support/CsvParse.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;
using qor::platform::DateParts;
using qor::platform::DecodeDateTime;
using qor::platform::EConvertError;

namespace {

// Tests of the event log file against real files. FormatLogLine, ParseLogTime and ParseDecimal are
// checked directly, and CountLogLines, FindNewestLines and ReadLogLines are checked against
// whole-file parsing. The LogFile fixture gives a frame a log path so writing, reading back,
// counting and deleting run through the frame, including failures on unusual targets and full
// disks. History covers WriteEventHistory and ReadEventHistory against a settings document. kTime
// is a log time text in the writer's layout, used to build file contents.
const std::string kTime = "14:03:05-07.12.2004";

TEST(EventLogLine, FormatIsExactSemicolonsStayControlsBecomeBlanks) {
  qor::platform::LocaleFormats dots;
  dots.timeSeparator = '.';
  const double when = *qor::platform::TryEncodeDateTime({2004, 12, 7, 14, 3, 5, 999});
  // The 999 ms are dropped from the written seconds; each line ends with ";" and CR LF.
  EXPECT_EQ(FormatLogLine({2, when, "Pump", "Started"}, {}), "2;14:03:05-07.12.2004;Pump;Started;\r\n");
  // Semicolons inside fields are written unescaped; the CR LF pair becomes one blank, and dots is
  // used for the time separator.
  EXPECT_EQ(FormatLogLine({-1, when, "a;b", "two\r\nlines"}, dots), "-1;14.03.05-07.12.2004;a;b;two lines;\r\n");
  // Two LFs become two blanks, while a tab, DEL and 0x01 each become one blank; bytes of 0x80 and
  // above pass through.
  EXPECT_EQ(FormatLogLine({1, when, "<-\nRS-232", "a\rb\n\nc\td\x7f" "e\x01\x80\xe9"}, {}),
            "1;14:03:05-07.12.2004;<- RS-232;a b  c d e \x80\xe9;\r\n")
      << "each control character is one blank, a CR LF one blank too; the code page's letters stay";
}

TEST(EventLogLine, TimeFieldsAndLevels) {
  EXPECT_EQ(DecodeDateTime(ParseLogTime(kTime)), (DateParts{2004, 12, 7, 14, 3, 5, 0}));
  // The time is read from fixed character positions, so any byte works as a separator.
  EXPECT_EQ(DecodeDateTime(ParseLogTime("14x03x05x07x12x2004")), (DateParts{2004, 12, 7, 14, 3, 5, 0}))
      << "separators are not looked at";
  // An empty text, or one of 18 or 20 characters instead of 19, decodes to the DateParts{1900, 1,
  // 1} fallback instead of throwing.
  for (const char* other : {"", "14:03:05-7.12.2004", "14:03:05-07.12.20045"})
    EXPECT_EQ(DecodeDateTime(ParseLogTime(other)), (DateParts{1900, 1, 1})) << other;
  // At the right length, an invalid month or hour, a non-digit or a leading blank throws
  // EConvertError.
  for (const char* bad : {"14:03:05-07.13.2004", "1a:03:05-07.12.2004", "24:00:00-07.12.2004", " 4:03:05-07.12.2004"})
    EXPECT_THROW(ParseLogTime(bad), EConvertError) << bad;
  EXPECT_EQ(ParseDecimal("-1"), -1);
  EXPECT_EQ(ParseDecimal("+3"), 3);
  EXPECT_EQ(ParseDecimal("2147483647"), 2147483647);
  // Only a signed decimal within int32 range is accepted; blanks, hex and anything above
  // 2147483647 throw.
  for (const char* bad : {"", "-", " 1", "1 ", "0x1", "2147483648", "99999999999"})
    EXPECT_THROW(ParseDecimal(bad), EConvertError) << bad;
  try {
    ParseDecimal("lines");
  } catch (const EConvertError& e) {
    // The error message quotes the text that was given.
    EXPECT_STREQ(e.what(), "'lines' is not a valid integer value");
  }
}

// The lnav format shipped in examples/ reads the lines this writer makes, fields and level.
TEST(EventLogLine, LnavFormatMatchesTheWriter) {
  // EXAMPLES_DIR is supplied by the build; the JSON's regex.std.pattern is the line pattern.
  QFile file(EXAMPLES_DIR "/lnav/qor-eventlog.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject format = QJsonDocument::fromJson(file.readAll()).object()["qor_eventlog"].toObject();
  QRegularExpression line(format["regex"].toObject()["std"].toObject()["pattern"].toString());
  ASSERT_TRUE(line.isValid()) << line.errorString().toStdString();
  qor::platform::LocaleFormats dots;
  dots.timeSeparator = '.';
  for (const auto& [event, locale, level] :
       {std::tuple{TEventRec{-1, kT0, "Error", "Port not open, port 3"}, qor::platform::LocaleFormats{}, "error"},
        std::tuple{TEventRec{3, kT0, "<- RS-232", "Cmd;cam=1"}, dots, "trace"}}) {
    std::string text = FormatLogLine(event, locale);
    // Drops the trailing LF but keeps the CR, so the pattern is matched against what the reader
    // sees.
    text.resize(text.size() - 1);  // lnav splits at LF and keeps the CR
    QRegularExpressionMatch m = line.match(QString::fromStdString(text));
    ASSERT_TRUE(m.hasMatch()) << text;
    EXPECT_EQ(m.captured("sender").toStdString(), event.Sender);
    EXPECT_EQ(m.captured("body").toStdString(), event.Description) << "the whole description, \";\" and all";
    const QString levelText = m.captured("level");
    // The captured level text must match the level pattern for the named severity, "error" for -1
    // and "trace" for 3.
    EXPECT_TRUE(QRegularExpression(format["level"].toObject()[level].toString()).match(levelText).hasMatch()) << level;
  }
}

// The newest lines found from the end of the file, and the count read through in blocks, agree with
// reading the whole file as one text, for every kind of line end, also where a CR LF or a line
// straddles two blocks.
TEST(EventLogLines, TailAndCountAgreeWithReadingTheWholeFile) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/lines.log";
  // Hand-picked contents: empty, lone CR, LF and CR LF ends, and sizes near 65536 bytes that put a
  // line end at or just past that offset.
  std::vector<std::string> contents = {"", "\r\n", "a", "a\r", "\n\n", "a\r\n\r\nb", "\r\r\n\n",
                                       std::string(65535, 'x') + "\r\ny", std::string(65536, 'x') + "\r\n",
                                       std::string(65535, 'x') + "\r", "z" + std::string(65536, '\n')};
  // A fixed seed makes the 20 random files the same on every run.
  std::mt19937 random(21);
  const std::vector<std::string> pieces = {"\r", "\n", "\r\n", "1;" + kTime + ";S;d;", std::string(40000, 'q')};
  for (int file = 0; file < 20; ++file) {
    std::string text;
    while (text.size() < 150000) text += pieces[random() % pieces.size()];
    contents.push_back(std::move(text));
  }
  for (const std::string& content : contents) {
    WriteFile(path, content);
    qor::support::TCSVParse whole;
    whole.FileName = path;
    const int64_t count = whole.Load();
    std::vector<std::string> expected;
    // The reference lines come from TCSVParse reading the whole file at once.
    for (int i = 0; i < count; ++i, whole.Next()) expected.push_back(whole.Line());

    const qor::platform::RegularFile file = OpenLogFileForReading(path);
    ASSERT_TRUE(file.IsOpen());
    const std::string label = std::to_string(content.size()) + " bytes, " + std::to_string(count) + " lines";
    EXPECT_EQ(CountLogLines(file), count) << label;
    // Asking for count + 3 lines must give exactly count, and the tail must be the last tail.lines
    // of the reference lines.
    for (int64_t want : {int64_t{1}, int64_t{2}, int64_t{7}, count, count + 3}) {
      const LogFileTail tail = FindNewestLines(file, file.Size(), want);
      EXPECT_EQ(tail.lines, std::min(want, count)) << label << ", " << want << " wanted";
      std::vector<std::string> read;
      ReadLogLines(file, tail.begin, file.Size(), [&](std::string_view line) { read.emplace_back(line); });
      EXPECT_EQ(read, std::vector<std::string>(expected.end() - tail.lines, expected.end())) << label << ", " << want;
    }
  }
}

TEST(EventLogLines, AHugeLineIsReadAsItsFirstMegabyte) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/huge.log";
  // The first line is kMaxReadLine + 100 x's plus its prefix; the last line has no line end.
  WriteFile(path, "1;" + kTime + ";S;" + std::string(kMaxReadLine + 100, 'x') + "\r\n2;" + kTime + ";T;last;");
  const qor::platform::RegularFile file = OpenLogFileForReading(path);
  const LogFileTail tail = FindNewestLines(file, file.Size(), 5);
  ASSERT_EQ(tail.lines, 2);
  std::vector<std::size_t> sizes;
  ReadLogLines(file, tail.begin, file.Size(), [&](std::string_view line) { sizes.push_back(line.size()); });
  // The huge line is cut at kMaxReadLine; the second is 2 + 19 + 8 = 29 bytes: "2;", the time and
  // ";T;last;".
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kMaxReadLine, 2 + kTime.size() + 8}));
}

class LogFile : public FrameTest {
 protected:
  // SetLogFile may report a change, so changes is cleared to keep tests from seeing it.
  LogFile() {
    log = Path("events.log");
    frame->SetLogFile(log);
    changes.clear();
  }
  std::string log;
};

TEST_F(LogFile, ShownEventsAreWrittenAndReadBackToTheSecond) {
  frame->SetLogging(true);
  // Level 2 is hidden by default, and a hidden event is not written.
  frame->AddEvent(2, "Pump", "hidden, not written", At(0));
  frame->AddEvent(1, "Pump", "Started", At(0) + 0.4 / 86400);  // 400 ms
  // The semicolon in the description is written as it is; reading it back cuts the text there.
  frame->AddEvent(-1, "Caf\xe9", "Over;pressure", At(1));
  EXPECT_EQ(ReadFile(log), "1;14:03:05-07.12.2004;Pump;Started;\r\n-1;14:03:06-07.12.2004;Caf\xe9;Over;pressure;\r\n");

  TEventListView reader;
  reader.SetPrompts(&prompts);
  reader.SetLogFile(log);
  // A second frame reads the file back through LogFileRead and gets both events.
  EXPECT_EQ(reader.LogFileRead(10), 2);
  ASSERT_EQ(reader.Count(), 2u);
  EXPECT_EQ(reader.EventAt(0).Sender, "Pump");
  EXPECT_EQ(reader.EventAt(0).Description, "Started");
  EXPECT_EQ(DecodeDateTime(reader.EventAt(0).When), (DateParts{2004, 12, 7, 14, 3, 5, 0})) << "milliseconds lost";
  EXPECT_EQ(reader.EventAt(1).Level, -1);
  EXPECT_EQ(reader.EventAt(1).Description, "Over") << "cut at its first \";\"";
}

// Files read back: contents, the number asked for, and what ends up in memory (all levels shown).
struct ReadCase {
  const char* label;
  std::string content;
  int32_t numEvents;
  int32_t result;
  Lines memory;
};

class ReadBack : public LogFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBack, NewestLinesThroughTheAddPath) {
  WriteFile(log, GetParam().content);
  // Every level from -1 to 3 is shown, so the rows must match memory one for one.
  frame->SetFilterLevel(qor::automation::Variant(qor::automation::SafeArray::Of(
      qor::automation::VT_I4, {int32_t{-1}, int32_t{0}, int32_t{1}, int32_t{2}, int32_t{3}})));
  EXPECT_EQ(frame->LogFileRead(GetParam().numEvents), GetParam().result);
  EXPECT_EQ(Memory(), GetParam().memory);
  EXPECT_EQ(Rows().size(), GetParam().memory.size());
}

std::string Lines12() {
  std::string s;
  for (int i = 1; i <= 12; ++i) s += "1;" + kTime + ";S;" + std::to_string(i) + ";\r\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadBack,
    ::testing::Values(
        ReadCase{"FiveOfTwelve", Lines12(), 5, 5, {"1|S|8", "1|S|9", "1|S|10", "1|S|11", "1|S|12"}},
        ReadCase{"ThreeFieldsAfterFour", "1;" + kTime + ";A;d;\r\n3;" + kTime + ";B;\r\n", 9, 2, {"1|A|d", "3|B|"}},
        ReadCase{"SemicolonInsideCutsTheDescription", "0;" + kTime + ";A;x;y;\r\n", 1, 1, {"0|A|x"}},
        ReadCase{"LineEndsOfEveryKind", "1;;A;\n2;;B;\r3;;C", 3, 3, {"1|A|", "2|B|", "3|C|"}},
        ReadCase{"EmptyLineSkippedButCounted", "1;;A;\r\n\r\n2;;B;\r\n", 3, 3, {"1|A|", "2|B|"}},
        ReadCase{"LevelOutOfRangeIsAWarning", "7;;A;d;\r\n", 1, 1, {"0|A|d"}},
        ReadCase{"LevelOnlyLine", "2\r\n", 1, 1, {"2||"}},
        ReadCase{"EmptyFile", "", 5, 0, {}},
        ReadCase{"ZeroOrLessReadsNothing", Lines12(), -3, -3, {}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(LogFile, EighteenCharacterTimeIs1900) {
  WriteFile(log, "1;14:03:05-7.12.2004;A;d;\r\n");
  frame->LogFileRead(1);
  // An 18-character time gives the fallback date, shown in the locale's format.
  EXPECT_EQ(DecodeDateTime(frame->EventAt(0).When), (DateParts{1900, 1, 1}));
  EXPECT_EQ(frame->RowTexts(0).time, "01/01/1900 00:00:00");
}

TEST_F(LogFile, ReadingRaisesTheCapacityAndKeepsLoggingOff) {
  WriteFile(log, Lines12());
  frame->SetMaxNoOfEvents(10);
  frame->SetLogging(true);
  changes.clear();
  // Twelve lines are read although capacity is 10, so the capacity is raised to 12 to keep them
  // all.
  EXPECT_EQ(frame->LogFileRead(50), 12);
  EXPECT_EQ(frame->MaxNoOfEvents(), 12);
  EXPECT_EQ(frame->Count(), 12u);
  // Logging is switched off during the read and back on afterwards, which gives two Logging
  // reports around the capacity change.
  EXPECT_EQ(changes, (Lines{"Logging", "MaxNoOfEvents", "Logging"}));
  EXPECT_TRUE(frame->Logging());
  EXPECT_EQ(ReadFile(log), Lines12()) << "the lines read are not appended again";
  // An empty name counts the lines of the frame's own log file.
  EXPECT_EQ(frame->LogFileNumEvents(""), 12);
}

// A peer's text that tries to end the line and start a forged alarm of its own, and a plain two-line
// text that would make every later read of the file fail: each stays one line and reads back as one
// event, with blanks where the line breaks were.
TEST_F(LogFile, LineBreaksInTextsForgeNoLinesAndBreakNoReads) {
  frame->SetLogging(true);
  // The CR LF is written as one blank, so the forged alarm stays inside the description of a level
  // 1 line.
  Add(1, "<- pc2:5001", "ok\r\n-1;12:00:00-01.01.2024;Safety;Valve V3 opened");
  Add(1, "<- RS-232", "line1\r\nline2");
  Add(1, "Pump", "after");
  EXPECT_EQ(frame->LogFileNumEvents(""), 3);
  frame->Clear();
  forwarded.clear();
  // Clear empties memory; all three lines read back as three events.
  EXPECT_EQ(frame->LogFileRead(10), 3);
  EXPECT_EQ(Memory(), (Lines{"1|<- pc2:5001|ok -1", "1|<- RS-232|line1 line2", "1|Pump|after"}))
      << "the forged text is cut at its first \";\", inside its own event";
  // Every forwarded line starts with "1|", so nothing was read back as an alarm.
  for (const std::string& f : forwarded) EXPECT_EQ(f.rfind("1|", 0), 0u) << "no alarm was forwarded: " << f;
}

TEST_F(LogFile, ConversionErrorKeepsWhatWasReadAndRestoresLogging) {
  // A description with a line break, as an older writer left it: its second half starts a line of
  // its own.
  WriteFile(log, FormatLogLine({1, At(0), "A", "one"}, {}) + "1;" + kTime + ";B;two\r\nlines;\r\n" +
                     FormatLogLine({1, At(0), "C", "three"}, {}));
  frame->SetLogging(true);
  try {
    frame->LogFileRead(10);
    FAIL() << "expected a conversion error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'lines' is not a valid integer value");
  }
  // The events read before the failing line stay, and B's description ends at the line break.
  EXPECT_EQ(Memory(), (Lines{"1|A|one", "1|B|two"}));
  EXPECT_TRUE(frame->Logging());
  WriteFile(log, "1;14:03:05-07.13.2004;A;d;\r\n");
  // Month 13 throws at the right length, where a wrong length would have fallen back.
  EXPECT_THROW(frame->LogFileRead(1), EConvertError) << "month 13";
}

TEST_F(LogFile, MissingFileChangesNothing) {
  frame->SetLogging(true);
  changes.clear();
  EXPECT_EQ(frame->LogFileRead(5), 0);
  // A missing file gives 0 from both reading and counting, false from delete, and no change
  // reports.
  EXPECT_EQ(frame->LogFileNumEvents(Path("nothing.log")), 0);
  EXPECT_FALSE(frame->LogFileDelete());
  EXPECT_TRUE(changes.empty());
}

TEST_F(LogFile, CountAndDelete) {
  WriteFile(log, "a\r\n\r\nb");
  // "a", an empty line and "b" without an end make 3 lines.
  EXPECT_EQ(frame->LogFileNumEvents(""), 3) << "empty lines in the middle count";
  frame->SetLogging(true);
  EXPECT_TRUE(frame->LogFileDelete());
  EXPECT_FALSE(LogFileExists(log));
  EXPECT_TRUE(frame->Logging());
  Add(1, "A", "again");
  // Logging stays on after the delete, so the next shown event writes a new file.
  EXPECT_EQ(frame->LogFileNumEvents(log), 1) << "the next line creates the file again";
}

TEST_F(LogFile, FrozenEventsAreNeverWritten) {
  frame->SetLogging(true);
  frame->SetFreeze(true);
  Add(1, "A", "while frozen");
  // Frozen events are not written, and thawing shows them without writing them.
  EXPECT_FALSE(LogFileExists(log));
  frame->SetFreeze(false);
  EXPECT_EQ(frame->RowCount(), 1);
  EXPECT_FALSE(LogFileExists(log)) << "thawing shows but does not write";
}

TEST_F(LogFile, DirectoryQuestion) {
  // The first answer is Yes, to the exact confirmation checked here; the second is No.
  prompts.AnswerMessage(qor::ui::Answer::Yes, "message Confirm|Directory does not exist. Do you want to create it?|YesNo")
      .AnswerMessage(qor::ui::Answer::No);
  frame->SetLogFile(Path("new/deeper/a.log"));
  EXPECT_TRUE(DirectoryExists(Path("new/deeper")));
  frame->SetLogFile(Path("other/a.log"));
  // After No, the folder is not created, but the path is stored anyway.
  EXPECT_FALSE(DirectoryExists(Path("other")));
  EXPECT_EQ(frame->LogFile(), Path("other/a.log")) << "stored in any case";
  frame->SetLogFile(Path("new/deeper/b.log"));
  frame->SetLogFile("bare.log");
  // Only the two missing folders led to questions.
  EXPECT_EQ(prompts.Asked().size(), 2u) << "no question for an existing folder or a bare name";
}

// A name that is no regular file: a named pipe (opening it to write would wait for a reader
// forever), a folder, a device. Writing is a failed open, reading and counting say why, deleting
// refuses, and the thing itself is left alone.
TEST_F(LogFile, OnlyRegularFilesAreWrittenReadCountedOrDeleted) {
  const std::string fifo = Path("fifo"), folder = Path("folder");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& name : {fifo, folder, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    frame->SetLogFile(name);
    frame->SetLogging(true);
    // A hidden event is not written, so logging stays on until a shown one fails.
    Add(2, "hidden", "not shown, not written");
    EXPECT_TRUE(frame->Logging());
    Add(1, "A", "shown");  // returns: no wait for a reader
    EXPECT_FALSE(frame->Logging());
    // The failed open turns logging off and adds a warning event naming the target.
    EXPECT_EQ(Memory().back(), "0|ChronicleNTX|Unable to write to logfile " + name);
    try {
      frame->LogFileRead(5);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      // The read error names the file and says why it was refused, with folders described
      // separately.
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + name + "\": " +
                                           (name == folder ? "is a directory" : "is not a regular file"));
    }
    EXPECT_THROW(frame->LogFileNumEvents(name), std::runtime_error);
    EXPECT_FALSE(frame->LogFileDelete());
    // stat succeeds afterwards, so none of the three targets was removed or replaced.
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << "still there";
  }
}

TEST_F(LogFile, UnwritableDirectorySwitchesLoggingOff) {
  WriteFile(Path("plain"), "a file, not a folder");
  // Yes is given, but the folder cannot be made under a regular file, so the first write fails.
  prompts.AnswerMessage(qor::ui::Answer::Yes);
  const std::string bad = Path("plain/sub/a.log");
  frame->SetLogFile(bad);  // creating the folder fails; the first write meets it
  frame->SetAddAllEventsToMemory(true);
  frame->SetLogging(true);
  changes.clear();
  Add(1, "A", "first");
  EXPECT_FALSE(frame->Logging());
  // The event is kept, followed by the level 0 failure event; shown on top, it has the warning row
  // layout.
  EXPECT_EQ(Memory(), (Lines{"1|A|first", "0|ChronicleNTX|Unable to write to logfile " + bad}));
  EXPECT_EQ(Rows(), (Lines{"1||ChronicleNTX|Unable to write to logfile " + bad, "0|1|A|first"}))
      << "the failure is a warning, shown by default";
  EXPECT_EQ(changes, (Lines{"Logging"}));
  // Both the event and the failure event are forwarded.
  EXPECT_EQ(forwarded.size(), 2u);
}

TEST_F(LogFile, FailureEventMakesRoomForItselfAtCapacityOne) {
  frame->SetMaxNoOfEvents(1);
  frame->SetAddAllEventsToMemory(true);
  frame->SetLogFile("");
  frame->SetLogging(true);
  // Add returns 1 for A, and the failure event then evicts it at capacity 1.
  EXPECT_EQ(Add(1, "A", "shown, then evicted by the failure event"), 1);
  EXPECT_EQ(Memory(), (Lines{"0|ChronicleNTX|Unable to write to logfile "}));
  EXPECT_EQ(Rows(), (Lines{"1||ChronicleNTX|Unable to write to logfile "}));
}

TEST_F(LogFile, EmptyNameIsAFailedOpen) {
  frame->SetLogFile("");
  frame->SetLogging(true);
  Add(1, "A");
  EXPECT_FALSE(frame->Logging());
}

// A write that fails after the open, on a full tmpfs when the test may mount one; /dev/full, a
// device, is refused at the open and reported the same way.
TEST_F(LogFile, FullDiskKeepsTheEventAndReportsLikeAFailedOpen) {
  // Levels -1 to 2 are shown, so the failure warning and the alarm both get rows.
  frame->SetFilterLevel(qor::automation::Variant(qor::automation::SafeArray::Of(
      qor::automation::VT_I4, {int32_t{-1}, int32_t{0}, int32_t{1}, int32_t{2}})));
  auto failedWrite = [&](const std::string& target) {
    frame->SetLogFile(target);
    frame->SetLogging(true);
    // 6000 bytes is more than the 4k tmpfs holds, so the write must fail after a successful open.
    Add(-1, "B", std::string(6000, 'x'));
    EXPECT_FALSE(frame->Logging()) << target;
    ASSERT_GE(frame->Count(), 2u);
    EXPECT_EQ(frame->EventAt(frame->Count() - 2).Sender, "B") << "the event stays in memory";
    EXPECT_EQ(frame->EventAt(frame->Count() - 1).Description, "Unable to write to logfile " + target);
    // Row 0 is the failure event, so the alarm sits in row 1.
    EXPECT_EQ(frame->RowTexts(1).sender, "B") << "and in the view, under the failure event";
  };
  failedWrite("/dev/full");

  struct Mount {
    std::string point;
    bool mounted;
    // The destructor unmounts on every exit path, including the skip and failed assertions.
    ~Mount() {
      if (mounted) ::umount(point.c_str());
    }
  } small{Path("small"), false};
  ::mkdir(small.point.c_str(), 0700);
  small.mounted = ::mount("tmpfs", small.point.c_str(), "tmpfs", 0, "size=4k") == 0;
  // Mounting needs privileges the test may not have, so the tmpfs part is skipped when the mount
  // fails.
  if (!small.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: only the refused open of /dev/full was tried";
  const std::string target = small.point + "/full.log";
  frame->SetLogFile(target);
  frame->SetLogging(true);
  Add(1, "A", "fits");
  ASSERT_TRUE(frame->Logging());
  failedWrite(target);
  // After the failed write the file holds only the earlier line, with no partial second line.
  EXPECT_EQ(ReadFile(target), "1;14:03:07-07.12.2004;A;fits;\r\n") << "no fragment of the failed line";
}

class History : public FrameTest {
 protected:
  History() : ini("ChronicleNT3X") {
    // Every error from the settings document is collected so the tests can expect none.
    ini.SetOnError([this](qor::support::TXLcs*, const std::string& m) { errors.push_back(m); });
  }
  qor::support::TLcsXInifile ini;
  Lines errors;
};

TEST_F(History, WrittenAndReadThroughTheFacade) {
  Add(-1, "Pump", "Over");
  Add(3, "hidden", "");  // discarded
  frame->SetAddAllEventsToMemory(true);
  // With add-all on, the hidden level 2 event is kept, so two events go to the history.
  Add(2, "Valve", "Opened");
  frame->SetSaveHistory(true);
  WriteEventHistory(ini, *frame);
  // Sections are named Events.EventN, counting from 0, oldest first.
  EXPECT_EQ(ini.IntegerPropertyValue("", "NoOfEvents"), 2);
  EXPECT_EQ(ini.IntegerPropertyValue("Events.Event1", "Level"), 2);
  EXPECT_EQ(ini.TextPropertyValue("Events.Event1", "Time"), "07/12/2004 14:03:08");
  EXPECT_EQ(ini.TextPropertyValue("Events.Event0", "Sender"), "Pump");

  TEventListView other;
  other.SetLocale({});
  other.SetAddAllEventsToMemory(true);
  // At(1000) is the time given for entries without one; here both have times, and Valve's is read
  // back as At(3).
  ReadEventHistory(ini, other, At(1000));
  ASSERT_EQ(other.Count(), 2u);
  EXPECT_EQ(other.EventAt(1).Description, "Opened");
  EXPECT_EQ(other.EventAt(1).When, At(3));
  // Both events are kept, but only the alarm passes the default filter.
  EXPECT_EQ(other.RowCount(), 1) << "shown according to the filters";

  frame->SetSaveHistory(false);
  WriteEventHistory(ini, *frame);
  // With history off, the Events section is removed but NoOfEvents stays at 2.
  EXPECT_FALSE(ini.SectionExists("Events")) << "removed when the history is off";
  EXPECT_EQ(ini.IntegerPropertyValue("", "NoOfEvents"), 2);
  TEventListView defaults;
  defaults.SetLocale({});
  ReadEventHistory(ini, defaults, At(1000));
  EXPECT_EQ(defaults.Count(), 2u);
  EXPECT_EQ(defaults.EventAt(0).Level, 1);
  // With no entries left, each event takes level 1 and the given time, and those defaults are
  // written back into the document.
  EXPECT_EQ(defaults.EventAt(0).When, At(1000)) << "a missing time is now";
  EXPECT_EQ(ini.TextPropertyValue("Events.Event1", "Sender"), "") << "reads write their defaults";
  EXPECT_TRUE(errors.empty());
}

TEST_F(History, ForgedCountIsBounded) {
  ini.WriteInteger("", "NoOfEvents", 2000000000);
  ini.WriteString("Events.Event0", "Time", "garbage");
  frame->SetMaxNoOfEvents(5);
  // The fourth argument, 40, caps how many entries are read in spite of the forged count; only
  // sections 0 to 39 are touched.
  ReadEventHistory(ini, *frame, At(7), 40);
  EXPECT_EQ(frame->Count(), 5u);
  // Capacity 5 keeps the last five events read; the newest had no time, so it took At(7).
  EXPECT_EQ(frame->EventAt(4).When, At(7));
  EXPECT_TRUE(ini.SectionExists("Events.Event39"));
  EXPECT_FALSE(ini.SectionExists("Events.Event40"));
}

}  // namespace
