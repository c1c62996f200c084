// ChronicleNT3X on a real widget: Add and its events, the settings document, persistence, the
// dispatch interface, forwarding to a real syslog socket with registration in a registry file, the
// window a host embeds, the clipboard entries and the log file's failures.
#include <QClipboard>
#include <QPointer>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "ChronicleFixture.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/OleColor.h"

using namespace qor::eventlog;
using namespace qor::eventlog::test;

namespace {

// A document with only these root keys (and the store's name).
std::string Document(const std::string& keys) {
  // The XML header, the root tag and every line end use CR LF, so a document built here matches
  // what ConfigXML writes and tests can search the written text for a whole key line.
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n<LCS name=\"ChronicleNT3X\">\r\n" + keys +
         "</LCS>\r\n";
}
// Builds one key line exactly as the control writes it (two-space indent, trailing CR LF), so
// doc.find of this text matches only a complete key with that exact value.
std::string Int(const std::string& name, int32_t v) {
  return "  <NTP_INT name=\"" + name + "\" value=\"" + std::to_string(v) + "\"/>\r\n";
}
std::string Bool(const std::string& name, bool v) {
  return "  <NTP_BOOL name=\"" + name + "\" value=\"" + (v ? "true" : "false") + "\"/>\r\n";
}
std::string Text(const std::string& name, const std::string& v) {
  return "  <NTP_TXT name=\"" + name + "\" value=\"" + v + "\"/>\r\n";
}
// Gives an empty vector for any non-array value and converts each item to a 32-bit integer, so
// levels read back as I2 or I4 compare the same.
std::vector<int32_t> IntsOf(const Variant& v) {
  std::vector<int32_t> out;
  if (const SafeArray* a = v.Array())
    for (const Variant& item : a->items) out.push_back(qor::automation::Convert(item, VT_I4)->I4());
  return out;
}

// The lower bound is passed through to the array, so a case can check that FilterLevel ignores
// where the array starts.
Variant Levels(std::vector<int32_t> levels, int32_t lowerBound = 0) {
  std::vector<Variant> items(levels.begin(), levels.end());
  return Variant(SafeArray::Of(VT_I4, std::move(items), lowerBound));
}

using NT3 = ChronicleTest;

// Add returns the number of events kept: the level-3 event is neither kept nor shown, so both
// calls return 1. The recorder still sees both events with their levels as passed, while memory
// stores the level-7 event as level 0.
TEST_F(NT3, AddRaisesOnAddEventWithTheLevelAsPassedForEveryEvent) {
  EXPECT_EQ(control->Add(7, "Pump", "odd"), 1);
  EXPECT_EQ(control->Add(3, "Pump", "hidden"), 1) << "info level 3 is neither shown nor kept";
  EXPECT_EQ(rec.Take(), (Lines{"AddEvent 7 Pump odd", "AddEvent 3 Pump hidden"}));
  EXPECT_EQ(Memory(), (Lines{"0|Pump|odd"}));
  EXPECT_EQ(List().RowTexts(0).time, "07/12/2004 14:03:05") << "the time of the pinned clock";
}

// The values at creation differ from the defaults a key-less document gives: for example
// MaxNoOfEvents is 20 here and 50 below.
TEST_F(NT3, TheDocumentRightAfterCreationHoldsTheValuesAtCreation) {
  const std::string doc = control->ConfigXML();
  for (const std::string& line :
       {Int("MaxNoOfEvents", 20), Text("TimeFormat", ""), Bool("EnablePopupDelete", true), Int("FilterLevel0", -1),
        Int("FilterLevel3", -2), Text("NTEventLogMessageFilePath", "%SYSTEMROOT%\\SYSTEM32\\"),
        Text("NTEventLogLogName", "Application"), Int("NTEventLogNumCat", 4), Int("NoOfEvents", 0),
        Int("BackgroundColor", static_cast<int32_t>(qor::ui::kColorWindow))})
    EXPECT_NE(doc.find(line), std::string::npos) << line << doc;
  // The two finds below check what the document leaves out: the application name, and any nested
  // Events element.
  EXPECT_EQ(doc.find("NTEventLogAppName"), std::string::npos) << "the application name is not in the document";
  EXPECT_EQ(doc.find("<LCS name=\"Events\""), std::string::npos);
}

// A document with no keys resets each setting to the document default, not to the value at
// creation; reading a missing key also writes that default back into the document.
TEST_F(NT3, ApplyingADocumentWithoutKeysSetsTheDocumentsDefaults) {
  control->SetConfigXML(Document(""));
  EXPECT_EQ(List().MaxNoOfEvents(), 50);
  EXPECT_EQ(List().TimeFormat(), "hh:nn:ss DD:MM:YYYY");
  EXPECT_FALSE(List().EnablePopupClear());
  EXPECT_EQ(List().LogFile(), "EventLog.csv");
  EXPECT_EQ(control->BackColor(), 0x00FFFFFFu);
  EXPECT_EQ(control->FontColor(), 0u);
  EXPECT_EQ(control->FontName(), "MS Sans Serif");
  // Five filter slots, -2 marking an unused one.
  EXPECT_EQ(IntsOf(List().FilterLevel()), (std::vector<int32_t>{-1, 0, 1, -2, -2}));
  EXPECT_EQ(control->NT().LogName(), "Application");
  EXPECT_TRUE(rec.Take().empty()) << "applying raises no OnConfigChange";
  const std::string doc = control->ConfigXML();
  EXPECT_NE(doc.find(Int("MaxNoOfEvents", 50)), std::string::npos) << "the reads wrote their defaults";
}

// Only level 2 is in the set, so of the five Adds for levels -1 to 3 only the one for level 2
// becomes a row.
TEST_F(NT3, FilterLevelSlotsGiveTheLevelSetAndReadBackAsFiveSlots) {
  control->SetConfigXML(Document(Int("FilterLevel0", 2) + Int("FilterLevel1", -2) + Int("FilterLevel2", -2) +
                                 Int("FilterLevel3", -2) + Int("FilterLevel4", -2)));
  EXPECT_EQ(IntsOf(List().FilterLevel()), (std::vector<int32_t>{2, -2, -2, -2, -2}));
  // Each description is its own level, so the single row's text names the level that passed the
  // filter.
  for (int level = -1; level <= 3; ++level) control->Add(level, "S", std::to_string(level));
  EXPECT_EQ(List().RowCount(), 1);
  EXPECT_EQ(List().RowTexts(0).description, "2");
}

// How FilterLevel values of every shape go into the written and come back as the same level set.
struct SlotCase {
  // Names the case in test output, through PrintTo below and the suite's name generator.
  const char* label;
  Variant value;
  // The five FilterLevel slot values the document must hold after the set, unused slots as -2.
  std::vector<int32_t> written;
  friend void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.label; }
};

// Deriving from ChronicleTest gives each case a fresh control, temp dir and registry file.
class FilterSlots : public ChronicleTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(FilterSlots, RoundTrip) {
  List().SetFilterLevel(GetParam().value);
  const std::string doc = control->ConfigXML();
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(doc.find(Int("FilterLevel" + std::to_string(i), GetParam().written[static_cast<std::size_t>(i)])),
              std::string::npos)
        << i;
  // The levels shown before the reload are taken first, so the round trip is checked by behaviour
  // as well as by text; index l + 1 maps levels -1..3 to slots 0..4.
  std::vector<bool> shown;
  for (int l = -1; l <= 3; ++l) shown.push_back(List().ShowsLevel(l));
  control->SetConfigXML(doc);
  for (int l = -1; l <= 3; ++l) EXPECT_EQ(List().ShowsLevel(l), shown[static_cast<std::size_t>(l + 1)]) << l;
}

// LongerThanTheSlots shows duplicates collapsing: 1,1,1,1,1,3 keeps 1 and 3, so 3 lands in the
// second slot. OtherLowerBound shows a lower bound of 1 leaving the slots as 0 and 3, as with
// bound 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FilterSlots,
    ::testing::Values(SlotCase{"ArrayAsGiven", Levels({3, -1}), {3, -1, -2, -2, -2}},
                      SlotCase{"ArrayWithIgnoredNumbers", Levels({7, 2}), {7, 2, -2, -2, -2}},
                      SlotCase{"SingleLevel", Variant(int32_t{2}), {2, -2, -2, -2, -2}},
                      SlotCase{"EmptyValue", Variant(), {-2, -2, -2, -2, -2}},
                      SlotCase{"LongerThanTheSlots", Levels({1, 1, 1, 1, 1, 3}), {1, 3, -2, -2, -2}},
                      SlotCase{"OtherLowerBound", Levels({0, 3}, 1), {0, 3, -2, -2, -2}}),
    [](const auto& row) { return std::string(row.param.label); });

// Applying the document raises nothing even though it changes Freeze and MaxNoOfEvents; then one
// setter each on the list, the control and the NT part raise one OnConfigChange apiece.
TEST_F(NT3, ConfigChangesRaiseOnConfigChangeExceptWhileApplying) {
  control->SetConfigXML(Document(Bool("Freeze", true) + Int("MaxNoOfEvents", 9)));
  EXPECT_TRUE(rec.Take().empty());
  List().SetFreeze(false);
  control->SetFontName("Serif");
  control->NT().SetMachineName("plant7");
  EXPECT_EQ(rec.Take(), (Lines{"ConfigChange", "ConfigChange", "ConfigChange"}));
}

// SetMaxNoOfEvents raises OnConfigChange, so the Take clears it before the garbage is applied.
TEST_F(NT3, GarbageGivesOneWarningAndThenEveryDefault) {
  List().SetMaxNoOfEvents(7);
  rec.Take();
  control->SetConfigXML("this is no document");
  // The warning is the only event in memory, at level 0 with sender Lcs.
  EXPECT_EQ(Memory(), (Lines{"0|Lcs|LcsXml error for ChronicleNT3X"}));
  EXPECT_EQ(List().MaxNoOfEvents(), 50);
  EXPECT_EQ(List().LogFile(), "EventLog.csv");
  EXPECT_TRUE(rec.Take().empty());
  // An empty text leaves memory, and so the warning from the garbage, as it was.
  control->SetConfigXML("");
  EXPECT_EQ(Memory().size(), 1u) << "an empty text does nothing";
}

// The three setters register nothing yet because the registry still points at the test's own file;
// Take drops their OnConfigChange events.
TEST_F(NT3, AFailureWhileApplyingStopsThereWithTheWarning) {
  control->NT().SetMessageFilePath(ShipMessageFiles());
  control->NT().SetMessageFileCat("ChronicleXCatFile.dll");
  control->NT().SetMessageFileMsg("ChronicleXMsgFile.dll");
  rec.Take();
  // The machine's registry cannot be written: its folder is a file. Applying registers at the switch.
  WriteFile(Path("blocked"), "x");
  ::setenv("QOR_REGISTRY", Path("blocked/registry.reg").c_str(), 1);
  // This redirect of QOR_REGISTRY is undone when ScopedRegistry restores the value it saved, at
  // the end of the test.
  control->SetConfigXML(Document(Bool("NTEventLogEnableAlarms", true) + Text("NTEventLogMachineName", "plant7") +
                                 Int("MaxNoOfEvents", 33) + Text("NTEventLogMessageFilePath", "%QOR_TEST_MESSAGES%\\") +
                                 Text("NTEventLogMessageFileCat", "ChronicleXCatFile.dll") +
                                 Text("NTEventLogMessageFileMsg", "ChronicleXMsgFile.dll")));
  EXPECT_EQ(List().MaxNoOfEvents(), 33) << "applied before the failure";
  EXPECT_TRUE(control->NT().EnableAlarms());
  // The test expects MaxNoOfEvents and EnableAlarms applied, the machine name not, and the warning
  // added as the newest event.
  EXPECT_EQ(control->NT().MachineName(), "") << "after the failure: not applied";
  EXPECT_EQ(Memory().back(), "0|Lcs|LcsXml error for ChronicleNT3X");
  List().SetFreeze(true);
  // Exactly one OnConfigChange shows that the silence kept while applying is lifted even when
  // applying stops on a failure.
  EXPECT_EQ(rec.Take(), (Lines{"ConfigChange"})) << "OnConfigChange works again afterwards";
}

TEST_F(NT3, TheEventHistoryTravelsInTheDocument) {
  List().SetSaveHistory(true);
  // i % 2 gives levels 0, 1, 0, 1, 0 with senders S0 to S4; all five are kept because SaveHistory
  // writes them into the document.
  for (int i = 0; i < 5; ++i) control->Add(i % 2, "S" + std::to_string(i), "d");
  const std::string doc = control->ConfigXML();
  qor::com::ComPtr<TChronicleNT3> other(new TChronicleNT3);
  // The second control gets the same empty locale formats so its written document can equal the
  // first byte for byte.
  other->List().SetLocale(qor::platform::LocaleFormats{});
  other->SetConfigXML(doc);
  ASSERT_EQ(other->List().Count(), 5u);
  EXPECT_EQ(other->List().EventAt(4).Sender, "S4");
  EXPECT_EQ(other->List().RowCount(), 5);
  EXPECT_EQ(other->ConfigXML(), doc) << "what one control writes, another reads back to the same document";
}

TEST_F(NT3, ForwardedEventsReachTheSyslogSocketAndTheSourceIsRegistered) {
  const std::string messages = ShipMessageFiles();
  control->NT().SetMessageFilePath(messages);
  control->NT().SetMessageFileCat("ChronicleXCatFile.dll");
  control->NT().SetMessageFileMsg("ChronicleXMsgFile.dll");
  control->NT().SetEnableAlarms(true);
  control->Add(-1, "Pump", "Overpressure");
  // Only alarms are forwarded, so this level-0 event gives no syslog message and the second Next
  // below finds nothing.
  control->Add(0, "Pump", "Low");  // warnings are not enabled
  const auto m = syslog.Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->rfind("<11>", 0), 0u);
  // The process id in the tag ties the message to this test process.
  EXPECT_NE(m->find(" ChronicleNTX[" + std::to_string(::getpid()) + "]: [E0000003 category=1 user="), std::string::npos)
      << *m;
  // 17 is the length of "Pump:Overpressure": 4 + 1 + 12, so the message ends with sender, colon
  // and description.
  EXPECT_EQ(m->substr(m->size() - 17), "Pump:Overpressure");
  EXPECT_FALSE(syslog.Next(50).has_value());

  const auto reg = qor::registry::Registry(Path("registry.reg")).Read();
  const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application\\ChronicleNTX";
  ASSERT_TRUE(reg.KeyExists(key));
  EXPECT_EQ(reg.GetValue(key, "EventMessageFile")->text, "%QOR_TEST_MESSAGES%\\ChronicleXMsgFile.dll");
}

TEST_F(NT3, AMissingOrFullSyslogSocketLeavesTheControlGoingOn) {
  control->NT().SetEnableWarnings(true);
  // With warnings enabled each Add writes to the socket; pointing QOR_SYSLOG_SOCKET at a path with
  // no socket then covers the missing case.
  for (int i = 0; i < 5000; ++i) control->Add(0, "Flood", "x");  // nobody reads: the socket fills
  ::setenv("QOR_SYSLOG_SOCKET", Path("nothing-here.sock").c_str(), 1);
  // 20 is MaxNoOfEvents at creation: after 5001 level-0 events memory holds only the newest 20.
  EXPECT_EQ(control->Add(0, "Pump", "after"), 20);
  EXPECT_EQ(Memory().back(), "0|Pump|after");
}

TEST_F(NT3, PersistenceKeepsTheOrderLeavesEmptyTextsOutAndRestoresTheApplicationName) {
  control->NT().SetAppName("Plant");
  control->SetTimeCaption("When");
  List().SetMaxNoOfEvents(12);
  qor::com::PropertyBag bag;
  control->Save(bag);
  Lines names;
  for (const auto& [name, value] : bag.Items()) names.push_back(name);
  // The expected order is the save order, which Load relies on only through the names; TimeFormat
  // and NTEventLogMachineName are absent because their texts are empty.
  EXPECT_EQ(names, (Lines{"MaxNoOfEvents", "BackColor", "TimeCaption", "EventCaption", "SenderCaption", "FontName",
                          "FontColor", "FontSize", "ConfigXML", "AddAllEventsToMemory", "NTEventLogNumCat",
                          "NTEventLogMessageFilePath", "NTEventLogMessageFileCat", "NTEventLogMessageFileMsg",
                          "NTEventLogLogName", "NTEventLogAppName", "NTEventLogEnableAlarms", "NTEventLogEnableWarnings"}))
      << "TimeFormat and NTEventLogMachineName are empty";

  qor::com::ComPtr<TChronicleNT3> other(new TChronicleNT3);
  other->Load(bag);
  EXPECT_EQ(other->List().MaxNoOfEvents(), 12);
  EXPECT_EQ(other->TimeCaption(), "When");
  // FontSize was never set, so 8 is the saved value from the first control coming back.
  EXPECT_EQ(other->FontSize(), 8);
  EXPECT_EQ(other->NT().AppName(), "Plant") << "kept although the document does not hold it";

  qor::com::PropertyStream stream;
  // The same save through a PropertyStream, which must carry the application name too.
  control->Save(stream);
  qor::com::ComPtr<TChronicleNT3> third(new TChronicleNT3);
  third->Load(stream);
  EXPECT_EQ(third->TimeCaption(), "When");
  EXPECT_EQ(third->NT().AppName(), "Plant");
}

TEST_F(NT3, TheDispatchInterfaceCarriesEveryMemberAtItsIdentifier) {
  using namespace qor::automation;
  // Each name must map to this exact DISPID, since clients may call by number; the invocations
  // below use these numbers directly.
  const std::vector<std::pair<const char16_t*, DISPID>> members = {
      {u"ConfigXML", 0x01}, {u"NTEventLogEnableWarnings", 0x02}, {u"Freeze", 0x03}, {u"AxBorderStyle", 0x04},
      {u"AddAllEventsToMemory", 0x05}, {u"FontColor", 0x0F}, {u"TimeFormat", 0x10}, {u"BackColor", 0x11},
      {u"TimeCaption", 0x12}, {u"EventCaption", 0x13}, {u"FontName", 0x14}, {u"MaxNoOfEvents", 0x15},
      {u"AboutBox", 0x16}, {u"Clear", 0x18}, {u"Add", 0x19}, {u"SenderCaption", 0x1A}, {u"FilterSender", 0x1B},
      {u"GetEventLogValues", 0x1D}, {u"Level", 0x1E}, {u"Description", 0x1F}, {u"Sender", 0x20}, {u"When", 0x21},
      {u"FilterLevel", 0x22}, {u"EnablePopupClear", 0x23}, {u"LogFile", 0x24}, {u"Logging", 0x25},
      {u"LogFileRead", 0x26}, {u"LogFileNumEvents", 0x27}, {u"LogFileDelete", 0x28}, {u"NTEventLogSupported", 0x29},
      {u"OSType", 0x2A}, {u"NTEventLogMachineName", 0x2B}, {u"NTEventLogMessageFilePath", 0x2C},
      {u"NTEventLogMessageFileCat", 0x2D}, {u"NTEventLogMessageFileMsg", 0x2E}, {u"NTEventLogAppName", 0x2F},
      {u"NTEventLogLogName", 0x30}, {u"NTEventLogNumCat", 0x31}, {u"NTEventLogEnableAlarms", 0x32}};
  IDispatch& d = *control.Get();
  for (const auto& [name, expected] : members) {
    DISPID id = -1;
    EXPECT_EQ(d.GetIDOfName(name, id), S_OK) << qor::platform::ToAnsi(name);
    EXPECT_EQ(id, expected) << qor::platform::ToAnsi(name);
  }
  // Returns the HRESULT with the error text turned into ANSI, so failures can be matched on their
  // message.
  auto invoke = [&](DISPID id, InvokeKind kind, std::vector<Variant> args, Variant* result = nullptr) {
    BStr error;
    HRESULT hr = d.Invoke(id, kind, args, result, &error);
    return std::make_pair(hr, qor::platform::ToAnsi(error));
  };
  Variant count;
  // The wide string holds ø; memory keeps it as the single byte 0xF8, matching the iso-8859-1 the
  // document declares.
  EXPECT_EQ(invoke(0x19, kMethod, {Variant(int32_t{-1}), Variant(u"Pump"), Variant(u"Troms\u00f8")}, &count).first, S_OK);
  EXPECT_EQ(count, Variant(int32_t{1}));
  EXPECT_EQ(Memory(), (Lines{"-1|Pump|Troms\xF8"}));
  // A text that is no level makes the put fail with DISP_E_EXCEPTION rather than being taken as an
  // empty set.
  EXPECT_EQ(invoke(0x22, kPropertyPut, {Variant(u"abc")}).first, DISP_E_EXCEPTION) << "no level";
  Variant colour;
  // The value is cast to int32 because it does not fit; reading it back must give the same bits.
  invoke(0x11, kPropertyPut, {Variant(static_cast<int32_t>(0x80000005u))});
  invoke(0x11, kPropertyGet, {}, &colour);
  EXPECT_EQ(colour, Variant(static_cast<int32_t>(0x80000005u))) << "a system colour reads back as one";

  // A registration failure reaches the caller with its message.
  const std::string messages = ShipMessageFiles();
  // Path and message file are set first, so the later put of the category file is the step that
  // registers and fails.
  control->NT().SetMessageFilePath(messages);
  control->NT().SetMessageFileMsg("ChronicleXMsgFile.dll");
  WriteFile(Path("blocked"), "x");
  ::setenv("QOR_REGISTRY", Path("blocked/registry.reg").c_str(), 1);
  const auto failed = invoke(0x2D, kPropertyPut, {Variant(u"ChronicleXCatFile.dll")});
  EXPECT_EQ(failed.first, DISP_E_EXCEPTION);
  // Only the start of the message is fixed; the rest depends on the failing file operation.
  EXPECT_EQ(failed.second.rfind("9004 WriteEvents.RegisterEvntSource.RegisterEventSource Could not CREATE the key, ", 0), 0u)
      << failed.second;

  BStr name;
  EXPECT_EQ(control->GetEventName(EVENT_OnConfigChange, name), S_OK);
  EXPECT_EQ(name, u"OnConfigChange");
}

TEST_F(NT3, EventsReachConnectedClients) {
  using namespace qor::automation;
  Lines fired;
  // Each fired event becomes one line of its DISPID and its arguments as Describe renders them.
  qor::com::ComPtr<CallbackSink> sink(new CallbackSink([&](DISPID id, std::vector<Variant>& args) {
    std::string line = std::to_string(id);
    for (const Variant& a : args) line += " " + Describe(a);
    fired.push_back(line);
  }));
  uint32_t cookie = 0;
  ASSERT_EQ(control->Advise(sink.Get(), cookie), S_OK);
  control->Add(7, "A", "b");
  List().SetFreeze(true);
  control->SetConfigXML(Document(Bool("Freeze", false)));
  // Add gives DISPID 4 with its four arguments; SetFreeze(true) gives DISPID 1; the applied
  // document adds nothing. The five characters dropped are the type prefix the literal already
  // spells out.
  EXPECT_EQ(fired, (Lines{"4 I4 7 DATE " + Describe(Variant(qor::automation::Date{kT0})).substr(5) + " BSTR \"A\" BSTR \"b\"",
                          "1"}));
  control->Unadvise(cookie);
}

TEST_F(NT3, IsCreatedByEitherProgIdAndEmbedsWithoutLosingItsEvents) {
  // Both names must create a working instance, each with a window to embed.
  for (const char* progId : {"ChronicleNT3X.ChronicleNT3", "ChronicleNT3X.ChronicleNT3.1"}) {
    qor::com::ComPtr<qor::automation::IDispatch> object;
    std::string reason;
    ASSERT_EQ(qor::com::CreateInstance(progId, qor::com::IID_IChronicleNT3X, object, &reason), S_OK) << reason;
    qor::com::ComPtr<qor::ui::IControlWindow> window;
    ASSERT_EQ(object.As(qor::com::IID_IControlWindow, window), S_OK);
    ASSERT_NE(window->Window(), nullptr);
  }
  qor::com::ComPtr<qor::ui::IControlWindow> window;
  ASSERT_EQ(control.As(qor::com::IID_IControlWindow, window), S_OK);
  control->Add(1, "A", "kept");
  {
    // addWidget reparents the control's window into host, so destroying host at the end of this
    // scope takes that window with it.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(window->Window());
    host.show();
  }  // the host's window goes with the control's form in it
  // After the host is gone the control still hands out a window, holding the same list view with
  // the memory intact.
  QWidget* again = window->Window();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findChild<QWidget*>("EventListView"), &List());
  EXPECT_EQ(Memory(), (Lines{"1|A|kept"}));
}

TEST_F(NT3, ClipboardEntriesCopyTheRowsAsShown) {
  // With format hh:nn the pinned clock shows as 14:03.
  List().SetTimeFormat("hh:nn");
  control->Add(1, "A", "line\r\nbreak");
  control->Add(-1, "B", "second");
  QApplication::clipboard()->setText("before");
  control->CopyMessage();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before") << "no selection, nothing copied";
  // Rows are newest first, so row 1 is the event from A; its CR LF shows as one space in the copy.
  List().SelectRow(1);
  control->CopyMessage();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "14:03 A line break");
  control->CopyLog();
  // CopyLog takes all rows in shown order, each ending in CR LF.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "14:03 B second\r\n14:03 A line break\r\n");
  // The rows show a long text cut; a copy takes it whole.
  const std::string longText(3 * kShownTextLimit, 'x');
  control->Add(1, "C", longText);
  List().SelectRow(0);
  control->CopyMessage();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "14:03 C " + longText);
  // Past kKeptTextLimit the list keeps (and a copy takes) the head and the size; the log file the
  // whole text.
  List().SetLogFile(Path("events.log"));
  List().SetLogging(true);
  // Ten bytes past the keep limit: memory and the copy keep kKeptTextLimit bytes, then an ellipsis
  // and the full size in bytes.
  const std::string huge(kKeptTextLimit + 10, 'y');
  control->Add(1, "D", huge);
  List().SelectRow(0);
  control->CopyMessage();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "14:03 D " + std::string(kKeptTextLimit, 'y') + " \u2026 (" + std::to_string(huge.size()) + " bytes)");
  std::ifstream file(Path("events.log"));
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The log file gets the whole text, between the separators around it.
  EXPECT_NE(written.find(";D;" + huge + ";"), std::string::npos) << written.size();
}

TEST_F(NT3, ADeviceOrAMissingFolderSwitchesLoggingOffWithItsWarning) {
  // Writes to /dev/full fail, so the first logged Add switches logging off.
  List().SetLogFile("/dev/full");
  List().SetLogging(true);
  rec.Take();
  // 2 counts the added event and the warning about the log file.
  EXPECT_EQ(control->Add(1, "A", "x"), 2);
  EXPECT_FALSE(List().Logging());
  EXPECT_EQ(Memory().back(), "0|ChronicleNTX|Unable to write to logfile /dev/full");
  EXPECT_EQ(List().RowTexts(0).description, "Unable to write to logfile /dev/full") << "shown by default";
  // Switching logging off raises OnConfigChange before the recorder sees the event that caused it.
  EXPECT_EQ(rec.Take(), (Lines{"ConfigChange", "AddEvent 1 A x"}));

  // The scripted No must be asked for, or the fixture's teardown fails on the pending answer.
  prompts.AnswerMessage(qor::ui::Answer::No, "Directory does not exist");
  List().SetLogFile(Path("missing/sub/events.log"));
  List().SetLogging(true);
  control->Add(1, "A", "y");
  EXPECT_FALSE(List().Logging());
  EXPECT_EQ(Memory().back(), "0|ChronicleNTX|Unable to write to logfile " + Path("missing/sub/events.log"));
}

}  // namespace

namespace {

// The examples of docs/event-log-control.md, run as they stand there (in a temp folder).
Lines RunQorinvoke(const std::string& folder, const std::string& environment, const std::string& operations) {
  // Output and errors of the tool go to one file in the folder, read back line by line;
  // environment is prefixed to the command, so it holds shell assignments such as
  // QOR_MESSAGES='...'.
  const std::string out = folder + "/qorinvoke.txt";
  const std::string command = "cd '" + folder + "' && " + environment + " " + QORINVOKE_TOOL +
                              " ChronicleNT3X.ChronicleNT3 " + operations + " > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
  std::istringstream in(ReadFile(out));
  Lines lines;
  for (std::string line; std::getline(in, line);) {
    // Dates are now's: only their place is compared.
    const std::size_t date = line.find("DATE ");
    // Replaces from after "DATE " up to the next comma with *, e.g. "DATE 14:03, BSTR" becomes
    // "DATE *, BSTR"; with no comma the count is past the end and the rest of the line is
    // replaced.
    if (date != std::string::npos) line.replace(date + 5, line.find(',', date) - date - 5, "*");
    lines.push_back(line);
  }
  return lines;
}

TEST_F(NT3, TheDocumentedExamplesWork) {
  const std::string folder = dir.path().toStdString();
  const Lines lines = RunQorinvoke(
      folder, "",
      "'call Add(-1, \"Pump\", \"Overpressure\")' 'call Add(0, \"Valve\", \"Slow to close\")' "
      "'call Add(2, \"Pump\", \"Started\")' 'put FilterLevel = [-1, 0, 1, 2]' 'call Add(2, \"Pump\", \"Running\")' "
      "'put FilterSender = \"Pump\"' 'call GetEventLogValues()' 'get Sender' 'get Description' 'get Level' "
      "'put LogFile = \"plant.log\"' 'put Logging = true' 'call Add(1, \"Pump\", \"Stopped\")' "
      "'call LogFileNumEvents(\"\")'");
  // Add returns 1, 2, 2: Started at level 2 is not kept until FilterLevel adds level 2.
  // GetEventLogValues gives 3 events with Valve still among them, so FilterSender does not narrow
  // it, and levels come back as I2.
  EXPECT_EQ(lines, (Lines{"event OnAddEvent(I4 -1, DATE *, BSTR \"Pump\", BSTR \"Overpressure\")", "I4 1",
                          "event OnAddEvent(I4 0, DATE *, BSTR \"Valve\", BSTR \"Slow to close\")", "I4 2",
                          "event OnAddEvent(I4 2, DATE *, BSTR \"Pump\", BSTR \"Started\")", "I4 2",
                          "event OnConfigChange()", "ok",
                          "event OnAddEvent(I4 2, DATE *, BSTR \"Pump\", BSTR \"Running\")", "I4 3",
                          "event OnConfigChange()", "ok", "I4 3",
                          "ARRAY(VARIANT, lb 0) [BSTR \"Pump\", BSTR \"Valve\", BSTR \"Pump\"]",
                          "ARRAY(VARIANT, lb 0) [BSTR \"Overpressure\", BSTR \"Slow to close\", BSTR \"Running\"]",
                          "ARRAY(VARIANT, lb 0) [I2 -1, I2 0, I2 2]", "event OnConfigChange()", "ok",
                          "event OnConfigChange()", "ok", "event OnAddEvent(I4 1, DATE *, BSTR \"Pump\", BSTR \"Stopped\")",
                          "I4 4", "I4 1"}));
  const std::string log = ReadFile(folder + "/plant.log");
  // The first field of the log line is the level, 1 for Stopped.
  EXPECT_EQ(log.substr(0, 2), "1;");
  // 16 is the length of ";Pump;Stopped;" plus CR LF: 1 + 4 + 1 + 7 + 1 + 2.
  EXPECT_EQ(log.substr(log.size() - 16), ";Pump;Stopped;\r\n");

  // Forwarding, into this test's syslog socket and registry.
  const std::string messages = std::string(EXAMPLES_DIR) + "/../src/event_log/messages";
  // The tool runs in its own process but the same environment, so it reaches this test's syslog
  // socket and registry file.
  const Lines forwarded = RunQorinvoke(
      folder, "QOR_MESSAGES='" + messages + "'",
      "'put NTEventLogMessageFilePath = \"%QOR_MESSAGES%\"' 'put NTEventLogMessageFileCat = \"ChronicleXCatFile.dll\"' "
      "'put NTEventLogMessageFileMsg = \"ChronicleXMsgFile.dll\"' 'put NTEventLogNumCat = 4' "
      "'put NTEventLogEnableAlarms = true' 'put NTEventLogEnableWarnings = true' "
      "'call Add(-1, \"Pump\", \"Overpressure\")' 'call Add(0, \"Valve\", \"Slow to close\")'");
  EXPECT_EQ(forwarded.back(), "I4 2") << ::testing::PrintToString(forwarded);
  const auto alarm = syslog.Next(), warning = syslog.Next();
  ASSERT_TRUE(alarm && warning);
  EXPECT_NE(alarm->find(" ChronicleNTX["), std::string::npos) << *alarm;
  EXPECT_NE(alarm->find("]: [E0000003 category=1 user="), std::string::npos) << *alarm;
  // The warning carries a different priority prefix than the alarm's, checked in the earlier test.
  EXPECT_EQ(warning->rfind("<12>", 0), 0u);
  // 19 is the length of "Valve:Slow to close": 5 + 1 + 13.
  EXPECT_EQ(warning->substr(warning->size() - 19), "Valve:Slow to close");
  const auto reg = qor::registry::Registry(Path("registry.reg")).Read();
  // CategoryCount holds the NumCat of 4 put by the tool.
  EXPECT_EQ(reg.GetValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application\\ChronicleNTX",
                         "CategoryCount")
                ->dword,
            4u);
}

}  // namespace

namespace {

// A host may let go of the control from inside its handlers.
struct Releasing : NTRecorder {
  qor::com::ComPtr<TChronicleNT3>* holder = nullptr;
  // Resets the test's only pointer from inside the handler, so the control must finish the call
  // without using itself after it is released.
  void OnAddEvent(int32_t, double, const std::string&, const std::string&) override { holder->Reset(); }
  void OnConfigChange() override { holder->Reset(); }
};

TEST(NT3Handlers, MayReleaseTheControl) {
  // A plain TEST gets no fixture, so the frame setup is done by hand.
  FrameTest::SetUpTestSuite();
  for (int which = 0; which < 2; ++which) {
    Releasing sink;
    qor::com::ComPtr<TChronicleNT3> control(new TChronicleNT3);
    sink.holder = &control;
    control->SetEventSink(&sink);
    // Round 0 releases from OnAddEvent, round 1 from OnConfigChange raised by SetFreeze.
    if (which == 0)
      control->Add(1, "A", "x");
    else
      control->List().SetFreeze(true);
    // The handler ran and emptied the pointer before the call returned.
    EXPECT_FALSE(control) << which;
    QCoreApplication::sendPostedEvents();  // where the last reference goes
  }
}

}  // namespace
