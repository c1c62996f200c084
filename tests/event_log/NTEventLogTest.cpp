// Forwarding to the system log and registering the source, with every edge faked: one recorder of
// readable lines for the reports and registrations, an environment, a set of files and a data
// folder. The list is the real frame.
#include <map>
#include <set>

#include "EventLogFixture.h"
#include "event_log/NTEventLog.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;
using qor::platform::EventSourceEntries;
using qor::platform::SystemLogEvent;

namespace {

// Every report and registration is appended to lines in call order, so a test can compare the
// whole sequence at once.
struct FakeEdges : INTEventLogEdges {
  Lines lines;
  std::map<std::string, std::string> environment;
  std::set<std::string> files;
  std::string dataFolder = "/usr/share/qor";
  bool failRegistration = false;

  bool Report(const std::string& machine, const SystemLogEvent& e) override {
    // Nine bytes hold the eight hex digits plus the terminator.
    char id[9];
    // The id is written as eight uppercase hex digits, for example E0000003.
    std::snprintf(id, sizeof id, "%08X", e.eventId);
    lines.push_back("report " + machine + "|" + e.source + "|" + std::to_string(e.type) + "|" + id + "|" +
                    std::to_string(e.category) + "|" + e.user + "|" + e.text);
    return true;
  }
  // When failRegistration is set, this throws error 9004 and records nothing.
  void Register(const EventSourceEntries& e) override {
    if (failRegistration) throw qor::platform::ERegisterSourceError(9004, "9004 no rights");
    lines.push_back("register " + e.logName + "|" + e.appName + "|" + e.messageFile + "|" + e.categoryFile + "|" +
                    std::to_string(e.categoryCount));
  }
  // An unset name gives nullopt, so expansion can tell an unset variable from one set to an empty
  // value.
  std::optional<std::string> Environment(const std::string& name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool FileExists(const std::string& path) override {
    std::string p = path;
    // Backslashes are turned into slashes, so the expanded "/usr/share/qor\ChronicleXMsgFile.dll"
    // matches the stored "/usr/share/qor/ChronicleXMsgFile.dll".
    std::replace(p.begin(), p.end(), '\\', '/');
    return files.count(p) > 0;
  }
  std::string DataFolder() override { return dataFolder; }
  std::string User() override { return "bob"; }
  // Hands back what has been recorded so far and empties the list, so a later check sees only what
  // came after.
  Lines Take() { return std::exchange(lines, {}); }
};

const qor::platform::OsVersionRecord kLinux{qor::platform::OsPlatform::Linux, 6, 1, 12, ""};
// Reads back as "Windows NT 4.0 Build 1381 SP 3", the system the Unsupported tests use.
const qor::platform::OsVersionRecord kNt4Sp3{qor::platform::OsPlatform::WindowsNT, 4, 0, 1381, "Service Pack 3"};

class Forwarding : public FrameTest {
 protected:
  // frame already exists here because the base is built first. Its forward handler is replaced, so
  // forwarded events go to nt instead of the fixture's recorder. The clock is pinned to At(100)
  // for events the frame adds on its own.
  explicit Forwarding(const qor::platform::OsVersionRecord& os = kLinux) : nt(*frame, edges, qor::support::TOSVersion(os)) {
    frame->SetForward([this](int32_t level, const std::string& s, const std::string& d) { nt.Forward(level, s, d); });
    frame->SetClock([] { return At(100); });
  }
  // The files at the default path, as the installation ships them.
  void ShipMessageFiles() {
    // These are slash paths under the data folder, which is where an unset %SYSTEMROOT% expands
    // to.
    edges.files.insert("/usr/share/qor/ChronicleXCatFile.dll");
    edges.files.insert("/usr/share/qor/ChronicleXMsgFile.dll");
  }
  // The default names and path stored, as a document written by the control holds them.
  void StoreDefaults() {
    nt.SetMessageFilePath(kDefaultMessageFilePath);
    nt.SetMessageFileCat(kDefaultMessageFileCat);
    nt.SetMessageFileMsg(kDefaultMessageFileMsg);
  }
  // edges is declared before nt, so it is constructed before nt takes a reference to it.
  FakeEdges edges;
  NTEventLog nt;
};

TEST_F(Forwarding, AlarmsAndWarningsGoWithTheLevelAsPassed) {
  ShipMessageFiles();
  StoreDefaults();
  nt.SetEnableAlarms(true);
  nt.SetEnableWarnings(true);
  // Drops the registration lines made by enabling, so only reports remain.
  edges.Take();
  Add(-1, "Pump", "Overpressure");
  Add(0, "Pump", "Low");
  // Level 5 is kept in the memory as 0 but is not reported, and neither is level 1.
  Add(5, "Pump", "odd");  // stored as a warning, not forwarded as one
  Add(1, "Pump", "info");
  frame->SetFilterLevel(qor::automation::Variant(int32_t{3}));
  Add(-1, "Valve", "hidden");  // the filter hides it; forwarded all the same
  // Level -1 gives type 1 with id E0000003 and level 0 gives type 2 with id A0000002. The text is
  // "sender:description", and the machine is empty because none was set.
  EXPECT_EQ(edges.Take(), (Lines{"report |ChronicleNTX|1|E0000003|1|bob|Pump:Overpressure",
                                 "report |ChronicleNTX|2|A0000002|1|bob|Pump:Low",
                                 "report |ChronicleNTX|1|E0000003|1|bob|Valve:hidden"}));
  EXPECT_EQ(Memory()[2], "0|Pump|odd");
}

TEST_F(Forwarding, EnablingWithoutMessageFilesAddsTheAlarmAndStaysOn) {
  StoreDefaults();
  edges.Take();
  // Clears the change reports made by StoreDefaults, so only the enabling is counted.
  changes.clear();
  nt.SetEnableAlarms(true);
  EXPECT_TRUE(nt.EnableAlarms());
  EXPECT_EQ(Memory().back(),
            "-1|ChronicleNTX|NTEventLog MessageFiles(cat:\"ChronicleXCatFile.dll\", msg:\"ChronicleXMsgFile.dll\") not "
            "found on specified path (\"/usr/share/qor\\\")");
  EXPECT_EQ(changes, (Lines{"NTEventLog"}));
  ASSERT_EQ(edges.lines.size(), 1u) << "the control's own alarm is forwarded like any other";
  EXPECT_EQ(edges.lines[0].rfind("report |ChronicleNTX|1|E0000003|1|bob|ChronicleNTX:NTEventLog MessageFiles(", 0), 0u)
      << edges.lines[0] << ": under the name the control reports, although nothing is registered";
}

TEST_F(Forwarding, EnablingWithTheShippedFilesRegistersAndFillsTheNames) {
  ShipMessageFiles();
  StoreDefaults();
  nt.SetEnableWarnings(true);
  // The layout is log|app|path+msg file|path+cat file|category count.
  EXPECT_EQ(edges.Take(), (Lines{"register Application|ChronicleNTX|%SYSTEMROOT%\\SYSTEM32\\ChronicleXMsgFile.dll|"
                                 "%SYSTEMROOT%\\SYSTEM32\\ChronicleXCatFile.dll|0"}))
      << "the path as stored; the category count as stored (nothing set yet)";
  EXPECT_EQ(nt.StoredAppName(), "ChronicleNTX");
  EXPECT_EQ(nt.StoredLogName(), "Application");
  Add(0, "Pump", "Low");
  EXPECT_EQ(edges.Take(), (Lines{"report |ChronicleNTX|2|A0000002|1|bob|Pump:Low"}));
  nt.SetNumCat(6);
  nt.SetEnableWarnings(true);  // registers again, with the count now stored
  const Lines again = edges.Take();
  ASSERT_EQ(again.size(), 1u);
  // The category count is the last field, so it is now 6.
  EXPECT_EQ(again[0].substr(again[0].size() - 2), "|6");
}

TEST_F(Forwarding, RegistrationNeedsAllThreeStoredNames) {
  ShipMessageFiles();
  // Only the category file is stored afterwards, so there is no registration and no missing-file
  // alarm.
  nt.SetEnableAlarms(true);  // nothing stored: the read-back defaults do not count
  nt.SetMessageFileCat("ChronicleXCatFile.dll");
  EXPECT_TRUE(edges.lines.empty());
  EXPECT_EQ(frame->Count(), 0u);
}

TEST_F(Forwarding, ARegistryFailureReachesTheSetterAndTheSwitchStays) {
  ShipMessageFiles();
  StoreDefaults();
  edges.failRegistration = true;
  // The registry error passes straight out of the setter, yet the switch stays on.
  EXPECT_THROW(nt.SetEnableAlarms(true), qor::platform::ERegisterSourceError);
  EXPECT_TRUE(nt.EnableAlarms());
}

class Unsupported : public Forwarding {
 protected:
  Unsupported() : Forwarding(kNt4Sp3) {}
};

TEST_F(Unsupported, TheSwitchesStayOffWithAnAlarm) {
  EXPECT_FALSE(nt.Supported());
  EXPECT_EQ(nt.OSType(), "Windows NT 4.0 Build 1381 SP 3");
  nt.SetEnableWarnings(true);
  // On this system the switch stays off; the only outcome is an alarm in the memory, and no change
  // is reported.
  EXPECT_FALSE(nt.EnableWarnings());
  EXPECT_EQ(Memory(), (Lines{"-1|ChronicleNTX|NTEventLog is not supported for this OS Windows NT 4.0 Build 1381 SP 3"}));
  EXPECT_TRUE(changes.empty());
}

// The setters' rules: what each reads back and which registrations and reports it makes.
struct SettingCase {
  // label names the generated test and is also what PrintTo prints.
  const char* label;
  std::function<void(NTEventLog&)> set;
  std::function<std::string(const NTEventLog&)> read;
  std::string readBack;
  // The number of change reports the setter is expected to make.
  int reports;
  // The number of lines the edges are expected to record; no events are added, so each line is a
  // registration.
  int registrations;
  friend void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.label; }
};

class Settings : public Forwarding, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, ReadBackReportAndRegister) {
  ShipMessageFiles();
  StoreDefaults();
  // Clears the lines and change reports made by the setup, so the counts cover only the case's
  // setter.
  edges.Take();
  changes.clear();
  GetParam().set(nt);
  EXPECT_EQ(GetParam().read(nt), GetParam().readBack);
  EXPECT_EQ(static_cast<int>(changes.size()), GetParam().reports);
  EXPECT_EQ(static_cast<int>(edges.lines.size()), GetParam().registrations) << ::testing::PrintToString(edges.lines);
}

auto LogName = [](const NTEventLog& n) { return n.LogName(); };
auto Path = [](const NTEventLog& n) { return n.MessageFilePath(); };

// A path gains a trailing backslash. "%QOR%\msg" differs from the stored path and registers again,
// while "%SYSTEMROOT%\SYSTEM32" and "" both read back as the stored default: each reports a change
// but registers nothing. NumCat reads 4 until set, even though registration sends 0 before then.
INSTANTIATE_TEST_SUITE_P(
    Rules, Settings,
    ::testing::Values(
        SettingCase{"LogNameSecurityKeptAsGiven", [](NTEventLog& n) { n.SetLogName("security"); }, LogName, "security", 1, 0},
        SettingCase{"OtherLogNamesBecomeApplication", [](NTEventLog& n) { n.SetLogName("Custom"); }, LogName, "Application", 1, 0},
        SettingCase{"ApplicationAgainIsNoChange",
                    [](NTEventLog& n) {
                      // These four calls give three change reports, and the name reads back as
                      // "Application".
                      n.SetLogName("Custom");
                      n.SetLogName("SYSTEM");
                      n.SetLogName("x");
                      n.SetLogName("Application");
                    },
                    LogName, "Application", 3, 0},
        SettingCase{"PathGainsItsBackslashAndRegisters", [](NTEventLog& n) { n.SetMessageFilePath("%QOR%\\msg"); }, Path,
                    "%QOR%\\msg\\", 1, 1},
        SettingCase{"PathWithoutItsBackslashIsAChangeButNoRegistration",
                    [](NTEventLog& n) { n.SetMessageFilePath("%SYSTEMROOT%\\SYSTEM32"); }, Path,
                    "%SYSTEMROOT%\\SYSTEM32\\", 1, 0},
        SettingCase{"EmptyPathReadsTheDefault", [](NTEventLog& n) { n.SetMessageFilePath(""); }, Path,
                    "%SYSTEMROOT%\\SYSTEM32\\", 1, 0},
        SettingCase{"SameCategoryFileDoesNothing", [](NTEventLog& n) { n.SetMessageFileCat("ChronicleXCatFile.dll"); },
                    [](const NTEventLog& n) { return n.MessageFileCat(); }, "ChronicleXCatFile.dll", 0, 0},
        SettingCase{"NewAppNameRegisters", [](NTEventLog& n) { n.SetAppName("Plant"); },
                    [](const NTEventLog& n) { return n.AppName(); }, "Plant", 1, 1},
        SettingCase{"MessageFileDoesNotRegister", [](NTEventLog& n) { n.SetMessageFileMsg("Other.dll"); },
                    [](const NTEventLog& n) { return n.MessageFileMsg(); }, "Other.dll", 1, 0},
        SettingCase{"NumCatReadsFourUntilSet", [](NTEventLog&) {}, [](const NTEventLog& n) { return std::to_string(n.NumCat()); },
                    "4", 0, 0},
        SettingCase{"NumCatSix", [](NTEventLog& n) { n.SetNumCat(6); },
                    [](const NTEventLog& n) { return std::to_string(n.NumCat()); }, "6", 1, 0},
        SettingCase{"MachineName", [](NTEventLog& n) { n.SetMachineName("plant7"); },
                    [](const NTEventLog& n) { return n.MachineName(); }, "plant7", 1, 0}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(Forwarding, ReadBackDefaultsRightAfterCreation) {
  EXPECT_EQ(nt.AppName(), "ChronicleNTX");
  EXPECT_EQ(nt.LogName(), "Application");
  EXPECT_EQ(nt.MessageFilePath(), "%SYSTEMROOT%\\SYSTEM32\\");
  EXPECT_EQ(nt.MessageFileCat(), "ChronicleXCatFile.dll");
  EXPECT_EQ(nt.MessageFileMsg(), "ChronicleXMsgFile.dll");
  EXPECT_EQ(nt.NumCat(), 4);
  EXPECT_TRUE(nt.Supported());
  EXPECT_EQ(nt.OSType(), "Linux 6.1 Build 12");
}

TEST_F(Forwarding, ReportingChecksTheTypeAndMachine) {
  // The call with machine "plant7" and type 4 succeeds; the call with an empty machine and type 3
  // returns false.
  EXPECT_TRUE(nt.ReportNTEvent("plant7", "Src", 4, 9, 2, "x"));
  EXPECT_FALSE(nt.ReportNTEvent("", "Src", 3, 9, 2, "x"));
  nt.SetMachineName("plant7");
  nt.SetEnableAlarms(true);
  edges.Take();
  Add(-1, "a", "b");
  // A set machine name becomes the first field of each report.
  EXPECT_EQ(edges.Take(), (Lines{"report plant7|ChronicleNTX|1|E0000003|1|bob|a:b"}))
      << "nothing registered: the source is the name the control reports";
  nt.SetAppName("Plant7Log");
  Add(-1, "a", "b");
  // Once the app name is set, it becomes the source of later reports.
  EXPECT_EQ(edges.Take().back(), "report plant7|Plant7Log|1|E0000003|1|bob|a:b");
}

struct PathCase {
  const char* label;
  std::string path;
  std::string expanded;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }
};

class Expansion : public ::testing::TestWithParam<PathCase> {};

TEST_P(Expansion, FindsTheFolder) {
  FakeEdges edges;
  edges.environment["QOR_MSG"] = "/opt/msg";
  // A 300-character value is set to test the cut at 255 characters.
  edges.environment["LONG"] = std::string(300, 'x');
  EXPECT_EQ(ExpandMessageFilePath(GetParam().path, edges), GetParam().expanded);
}

// Expansion uses the value of the first %NAME%, drops any text before it, and falls back to the
// data folder when the variable is unset. It then ensures one trailing backslash: "C:%QOR_MSG%"
// gives "/opt/msg\", and "%QOR_MSG%\sub\" keeps its own backslash.
INSTANTIATE_TEST_SUITE_P(
    Paths, Expansion,
    ::testing::Values(PathCase{"VariableAndTheRest", "%QOR_MSG%\\sub\\", "/opt/msg\\sub\\"},
                      PathCase{"TextBeforeTheFirstPercentGoes", "C:%QOR_MSG%", "/opt/msg\\"},
                      PathCase{"UnsetVariableIsTheDataFolder", "%SYSTEMROOT%\\SYSTEM32\\", "/usr/share/qor\\"},
                      PathCase{"NoVariable", "/srv/msg", "/srv/msg\\"},
                      PathCase{"ThreePercentSignsStayAsTheyAre", "%a%b%", "%a%b%\\"},
                      PathCase{"ValueCutAt255", "%LONG%", std::string(255, 'x') + "\\"}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
