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
#include <tuple>

#include "EventLogFixture.h"
#include "event_log/EventHistory.h"
#include "event_log/EventLogFile.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;
using qor::platform::DateParts;
using qor::platform::DecodeDateTime;
using qor::platform::EConvertError;

namespace {

const std::string kTime = "14:03:05-07.12.2004";

TEST(EventLogLine, FormatIsExactAndUnescaped) {
  qor::platform::LocaleFormats dots;
  dots.timeSeparator = '.';
  const double when = *qor::platform::TryEncodeDateTime({2004, 12, 7, 14, 3, 5, 999});
  EXPECT_EQ(FormatLogLine({2, when, "Pump", "Started"}, {}), "2;14:03:05-07.12.2004;Pump;Started;\r\n");
  EXPECT_EQ(FormatLogLine({-1, when, "a;b", "two\r\nlines"}, dots), "-1;14.03.05-07.12.2004;a;b;two\r\nlines;\r\n");
}

TEST(EventLogLine, TimeFieldsAndLevels) {
  EXPECT_EQ(DecodeDateTime(ParseLogTime(kTime)), (DateParts{2004, 12, 7, 14, 3, 5, 0}));
  EXPECT_EQ(DecodeDateTime(ParseLogTime("14x03x05x07x12x2004")), (DateParts{2004, 12, 7, 14, 3, 5, 0}))
      << "separators are not looked at";
  for (const char* other : {"", "14:03:05-7.12.2004", "14:03:05-07.12.20045"})
    EXPECT_EQ(DecodeDateTime(ParseLogTime(other)), (DateParts{1900, 1, 1})) << other;
  for (const char* bad : {"14:03:05-07.13.2004", "1a:03:05-07.12.2004", "24:00:00-07.12.2004", " 4:03:05-07.12.2004"})
    EXPECT_THROW(ParseLogTime(bad), EConvertError) << bad;
  EXPECT_EQ(ParseDecimal("-1"), -1);
  EXPECT_EQ(ParseDecimal("+3"), 3);
  EXPECT_EQ(ParseDecimal("2147483647"), 2147483647);
  for (const char* bad : {"", "-", " 1", "1 ", "0x1", "2147483648", "99999999999"})
    EXPECT_THROW(ParseDecimal(bad), EConvertError) << bad;
  try {
    ParseDecimal("lines");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'lines' is not a valid integer value");
  }
}

// The lnav format shipped in examples/ reads the lines this writer makes, fields and level.
TEST(EventLogLine, LnavFormatMatchesTheWriter) {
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
    text.resize(text.size() - 1);  // lnav splits at LF and keeps the CR
    QRegularExpressionMatch m = line.match(QString::fromStdString(text));
    ASSERT_TRUE(m.hasMatch()) << text;
    EXPECT_EQ(m.captured("sender").toStdString(), event.Sender);
    EXPECT_EQ(m.captured("body").toStdString(), event.Description) << "the whole description, \";\" and all";
    const QString levelText = m.captured("level");
    EXPECT_TRUE(QRegularExpression(format["level"].toObject()[level].toString()).match(levelText).hasMatch()) << level;
  }
}

class LogFile : public FrameTest {
 protected:
  LogFile() {
    log = Path("events.log");
    frame->SetLogFile(log);
    changes.clear();
  }
  std::string log;
};

TEST_F(LogFile, ShownEventsAreWrittenAndReadBackToTheSecond) {
  frame->SetLogging(true);
  frame->AddEvent(2, "Pump", "hidden, not written", At(0));
  frame->AddEvent(1, "Pump", "Started", At(0) + 0.4 / 86400);  // 400 ms
  frame->AddEvent(-1, "Caf\xe9", "Over;pressure", At(1));
  EXPECT_EQ(ReadFile(log), "1;14:03:05-07.12.2004;Pump;Started;\r\n-1;14:03:06-07.12.2004;Caf\xe9;Over;pressure;\r\n");

  TEventListView reader;
  reader.SetPrompts(&prompts);
  reader.SetLogFile(log);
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
  EXPECT_EQ(DecodeDateTime(frame->EventAt(0).When), (DateParts{1900, 1, 1}));
  EXPECT_EQ(frame->RowTexts(0).time, "01/01/1900 00:00:00");
}

TEST_F(LogFile, ReadingRaisesTheCapacityAndKeepsLoggingOff) {
  WriteFile(log, Lines12());
  frame->SetMaxNoOfEvents(10);
  frame->SetLogging(true);
  changes.clear();
  EXPECT_EQ(frame->LogFileRead(50), 12);
  EXPECT_EQ(frame->MaxNoOfEvents(), 12);
  EXPECT_EQ(frame->Count(), 12u);
  EXPECT_EQ(changes, (Lines{"Logging", "MaxNoOfEvents", "Logging"}));
  EXPECT_TRUE(frame->Logging());
  EXPECT_EQ(ReadFile(log), Lines12()) << "the lines read are not appended again";
  EXPECT_EQ(frame->LogFileNumEvents(""), 12);
}

TEST_F(LogFile, ConversionErrorKeepsWhatWasReadAndRestoresLogging) {
  // A description with a line break: its second half starts a line of its own.
  WriteFile(log, FormatLogLine({1, At(0), "A", "one"}, {}) + FormatLogLine({1, At(0), "B", "two\r\nlines"}, {}) +
                     FormatLogLine({1, At(0), "C", "three"}, {}));
  frame->SetLogging(true);
  try {
    frame->LogFileRead(10);
    FAIL() << "expected a conversion error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'lines' is not a valid integer value");
  }
  EXPECT_EQ(Memory(), (Lines{"1|A|one", "1|B|two"}));
  EXPECT_TRUE(frame->Logging());
  WriteFile(log, "1;14:03:05-07.13.2004;A;d;\r\n");
  EXPECT_THROW(frame->LogFileRead(1), EConvertError) << "month 13";
}

TEST_F(LogFile, MissingFileChangesNothing) {
  frame->SetLogging(true);
  changes.clear();
  EXPECT_EQ(frame->LogFileRead(5), 0);
  EXPECT_EQ(frame->LogFileNumEvents(Path("nothing.log")), 0);
  EXPECT_FALSE(frame->LogFileDelete());
  EXPECT_TRUE(changes.empty());
}

TEST_F(LogFile, CountAndDelete) {
  WriteFile(log, "a\r\n\r\nb");
  EXPECT_EQ(frame->LogFileNumEvents(""), 3) << "empty lines in the middle count";
  frame->SetLogging(true);
  EXPECT_TRUE(frame->LogFileDelete());
  EXPECT_FALSE(LogFileExists(log));
  EXPECT_TRUE(frame->Logging());
  Add(1, "A", "again");
  EXPECT_EQ(frame->LogFileNumEvents(log), 1) << "the next line creates the file again";
}

TEST_F(LogFile, FrozenEventsAreNeverWritten) {
  frame->SetLogging(true);
  frame->SetFreeze(true);
  Add(1, "A", "while frozen");
  EXPECT_FALSE(LogFileExists(log));
  frame->SetFreeze(false);
  EXPECT_EQ(frame->RowCount(), 1);
  EXPECT_FALSE(LogFileExists(log)) << "thawing shows but does not write";
}

TEST_F(LogFile, DirectoryQuestion) {
  prompts.AnswerMessage(qor::ui::Answer::Yes, "message Confirm|Directory does not exist. Do you want to create it?|YesNo")
      .AnswerMessage(qor::ui::Answer::No);
  frame->SetLogFile(Path("new/deeper/a.log"));
  EXPECT_TRUE(DirectoryExists(Path("new/deeper")));
  frame->SetLogFile(Path("other/a.log"));
  EXPECT_FALSE(DirectoryExists(Path("other")));
  EXPECT_EQ(frame->LogFile(), Path("other/a.log")) << "stored in any case";
  frame->SetLogFile(Path("new/deeper/b.log"));
  frame->SetLogFile("bare.log");
  EXPECT_EQ(prompts.Asked().size(), 2u) << "no question for an existing folder or a bare name";
}

TEST_F(LogFile, UnwritableDirectorySwitchesLoggingOff) {
  WriteFile(Path("plain"), "a file, not a folder");
  prompts.AnswerMessage(qor::ui::Answer::Yes);
  const std::string bad = Path("plain/sub/a.log");
  frame->SetLogFile(bad);  // creating the folder fails; the first write meets it
  frame->SetAddAllEventsToMemory(true);
  frame->SetLogging(true);
  changes.clear();
  Add(1, "A", "first");
  EXPECT_FALSE(frame->Logging());
  EXPECT_EQ(Memory(), (Lines{"1|A|first", "2|ChronicleNTX|Unable to write to logfile " + bad}));
  EXPECT_EQ(Rows(), (Lines{"0|1|A|first"})) << "the failure event is level 2, hidden by default";
  EXPECT_EQ(changes, (Lines{"Logging"}));
  EXPECT_EQ(forwarded.size(), 2u);
}

TEST_F(LogFile, FailureEventMakesRoomForItselfAtCapacityOne) {
  frame->SetMaxNoOfEvents(1);
  frame->SetAddAllEventsToMemory(true);
  frame->SetLogFile("");
  frame->SetLogging(true);
  EXPECT_EQ(Add(1, "A", "shown, then evicted by the failure event"), 1);
  EXPECT_EQ(Memory(), (Lines{"2|ChronicleNTX|Unable to write to logfile "}));
  EXPECT_EQ(Rows(), Lines{});
}

TEST_F(LogFile, EmptyNameIsAFailedOpen) {
  frame->SetLogFile("");
  frame->SetLogging(true);
  Add(1, "A");
  EXPECT_FALSE(frame->Logging());
}

// A write that fails after the open: /dev/full, and a full tmpfs when the test may mount one.
TEST_F(LogFile, FullDiskKeepsTheEventAndReportsLikeAFailedOpen) {
  frame->SetFilterLevel(qor::automation::Variant(qor::automation::SafeArray::Of(
      qor::automation::VT_I4, {int32_t{-1}, int32_t{0}, int32_t{1}, int32_t{2}})));
  auto failedWrite = [&](const std::string& target) {
    frame->SetLogFile(target);
    frame->SetLogging(true);
    Add(-1, "B", std::string(6000, 'x'));
    EXPECT_FALSE(frame->Logging()) << target;
    ASSERT_GE(frame->Count(), 2u);
    EXPECT_EQ(frame->EventAt(frame->Count() - 2).Sender, "B") << "the event stays in memory";
    EXPECT_EQ(frame->EventAt(frame->Count() - 1).Description, "Unable to write to logfile " + target);
    EXPECT_EQ(frame->RowTexts(1).sender, "B") << "and in the view, under the failure event";
  };
  failedWrite("/dev/full");

  struct Mount {
    std::string point;
    bool mounted;
    ~Mount() {
      if (mounted) ::umount(point.c_str());
    }
  } small{Path("small"), false};
  ::mkdir(small.point.c_str(), 0700);
  small.mounted = ::mount("tmpfs", small.point.c_str(), "tmpfs", 0, "size=4k") == 0;
  if (!small.mounted) GTEST_SKIP() << "no tmpfs can be mounted here; /dev/full stood in";
  const std::string target = small.point + "/full.log";
  frame->SetLogFile(target);
  frame->SetLogging(true);
  Add(1, "A", "fits");
  ASSERT_TRUE(frame->Logging());
  failedWrite(target);
  EXPECT_EQ(ReadFile(target), "1;14:03:07-07.12.2004;A;fits;\r\n") << "no fragment of the failed line";
}

class History : public FrameTest {
 protected:
  History() : ini("ChronicleNT3X") {
    ini.SetOnError([this](qor::support::TXLcs*, const std::string& m) { errors.push_back(m); });
  }
  qor::support::TLcsXInifile ini;
  Lines errors;
};

TEST_F(History, WrittenAndReadThroughTheFacade) {
  Add(-1, "Pump", "Over");
  Add(3, "hidden", "");  // discarded
  frame->SetAddAllEventsToMemory(true);
  Add(2, "Valve", "Opened");
  frame->SetSaveHistory(true);
  WriteEventHistory(ini, *frame);
  EXPECT_EQ(ini.IntegerPropertyValue("", "NoOfEvents"), 2);
  EXPECT_EQ(ini.IntegerPropertyValue("Events.Event1", "Level"), 2);
  EXPECT_EQ(ini.TextPropertyValue("Events.Event1", "Time"), "07/12/2004 14:03:08");
  EXPECT_EQ(ini.TextPropertyValue("Events.Event0", "Sender"), "Pump");

  TEventListView other;
  other.SetLocale({});
  other.SetAddAllEventsToMemory(true);
  ReadEventHistory(ini, other, At(1000));
  ASSERT_EQ(other.Count(), 2u);
  EXPECT_EQ(other.EventAt(1).Description, "Opened");
  EXPECT_EQ(other.EventAt(1).When, At(3));
  EXPECT_EQ(other.RowCount(), 1) << "shown according to the filters";

  frame->SetSaveHistory(false);
  WriteEventHistory(ini, *frame);
  EXPECT_FALSE(ini.SectionExists("Events")) << "removed when the history is off";
  EXPECT_EQ(ini.IntegerPropertyValue("", "NoOfEvents"), 2);
  TEventListView defaults;
  defaults.SetLocale({});
  ReadEventHistory(ini, defaults, At(1000));
  EXPECT_EQ(defaults.Count(), 2u);
  EXPECT_EQ(defaults.EventAt(0).Level, 1);
  EXPECT_EQ(defaults.EventAt(0).When, At(1000)) << "a missing time is now";
  EXPECT_EQ(ini.TextPropertyValue("Events.Event1", "Sender"), "") << "reads write their defaults";
  EXPECT_TRUE(errors.empty());
}

TEST_F(History, ForgedCountIsBounded) {
  ini.WriteInteger("", "NoOfEvents", 2000000000);
  ini.WriteString("Events.Event0", "Time", "garbage");
  frame->SetMaxNoOfEvents(5);
  ReadEventHistory(ini, *frame, At(7), 40);
  EXPECT_EQ(frame->Count(), 5u);
  EXPECT_EQ(frame->EventAt(4).When, At(7));
  EXPECT_TRUE(ini.SectionExists("Events.Event39"));
  EXPECT_FALSE(ini.SectionExists("Events.Event40"));
}

}  // namespace
