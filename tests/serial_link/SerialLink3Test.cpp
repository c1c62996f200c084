// The serial link control on pseudo-terminal lines: its document, the apply, the port and the modes,
// the widgets, the simulator, the log file option, persistence, its pages and its end.
#include <QComboBox>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "SerialLink3Fixture.h"
#include "platform/com/Identifiers.h"
#include "platform/com/PropertyBag.h"
#include "platform/registry/Registry.h"
#include "platform/ui/PropertySheet.h"

using qor::automation::Variant;

namespace qor::serial::test {
namespace {

using Control = ControlFixture;

// The top-level keys a fresh control's document must already carry; the log pane's settings live
// apart in the single ChronicleNT3X section.
const char* const kKeys[] = {"PortNo",          "ProtocolNo",      "Mode",    "ShowIllustration",
                             "PortParametres",  "ShowRawData",     "ShowInMessages",
                             "ShowOutMessages", "Logging",         "LogFile", "SimulatorStrings"};

// The document is read before any Write, so nothing has been applied yet: the port is closed and
// no event has been raised.
TEST_F(Control, ANewControlsDocumentHoldsEveryKeyAndTheLogPanes) {
  Read doc(control->ConfigXML());
  EXPECT_EQ(doc.ini.Name(), "SerialLink3");
  for (const char* key : kKeys) EXPECT_TRUE(doc.ini.IsProperty("", key)) << key;
  EXPECT_EQ(doc.ini.SectionNames(""), Lines{"ChronicleNT3X"});
  EXPECT_TRUE(doc.ini.IsProperty("ChronicleNT3X", "MaxNoOfEvents"));
  EXPECT_FALSE(control->PortOpen()) << "never opened before a document is applied";
  EXPECT_TRUE(rec.events.empty()) << ::testing::PrintToString(rec.events);
}

// Write("") runs the apply with nothing to read, so every value comes from a default: COM1 (mapped
// by the fixture to the pty), "9600;8;pNone;1", a 20 second timeout and ';'. The document read
// back then holds those defaults.
TEST_F(Control, AnEmptyDocumentAppliesEveryDefaultAndOpensCom1) {
  Write("");
  EXPECT_TRUE(control->PortOpen());
  EXPECT_EQ(control->GetPortNo(), 1);
  EXPECT_EQ(control->GetPortParametres(), "9600;8;pNone;1");
  EXPECT_EQ(control->Timeout(), 20);
  EXPECT_EQ(control->Separator(), ';');
  EXPECT_TRUE(Form().RawCheckBox->isChecked()) << "ShowRawData reads true when missing";
  EXPECT_TRUE(Form().PortOpenCheckBox->isChecked());
  EXPECT_EQ(Form().PortNoComboBox->currentText(), "1");
  EXPECT_EQ(Form().ProtocolComboBox->currentText(), "1. <STX><Data><ETX>");
  Read doc(control->ConfigXML());
  EXPECT_EQ(doc.ini.ReadInteger("", "PortNo", -1), 1);
  EXPECT_EQ(doc.ini.ReadString("", "LogFile", ""), "RS232Log.log");
  EXPECT_EQ(doc.ini.ReadString("", "PortParametres", "x"), "9600;8;pNone;1");
}

// Port 3 gets its own pty mapped before the write, or the apply could not open it. The inner
// section gives the pane a MaxNoOfEvents of 77, which must come back as the only section.
TEST_F(Control, ADocumentRoundTripsWithTheLogPanesSection) {
  PtyLine three;
  registry.Map(3, three.Device());
  Write(Document({{"PortNo", "3"},
                  {"ProtocolNo", "2"},
                  {"Mode", "1"},
                  {"ShowIllustration", "true"},
                  {"PortParametres", "19200;7;E;2"},
                  {"ShowRawData", "false"},
                  {"ShowInMessages", "true"},
                  {"ShowOutMessages", "false"},
                  {"Logging", "false"},
                  {"LogFile", "plant.log"},
                  {"SimulatorStrings", "Cmd;Status;"}},
                 "  <LCS name=\"ChronicleNT3X\">\n    <NTP_INT name=\"MaxNoOfEvents\" value=\"77\"/>\n  </LCS>\n"));
  EXPECT_EQ(control->GetPortNo(), 3);
  EXPECT_TRUE(control->PortOpen());
  EXPECT_EQ(control->Link().Port().Device(), three.Device());
  EXPECT_EQ(control->Mode(), 1);
  // Protocol 2 carries the checksum flag, so Checksum turns true with no key of its own.
  EXPECT_TRUE(control->Checksum()) << "protocol 2";
  EXPECT_EQ(control->Link().Port().Baud(), 19200);
  EXPECT_FALSE(Form().ModePanel->isHidden());
  // "Cmd;Status;" splits at each semicolon, and the empty piece after the last one is not kept.
  EXPECT_EQ(control->SimulatorHistory(), (Lines{"Cmd", "Status"}));

  Read doc(control->ConfigXML());
  EXPECT_EQ(doc.ini.ReadInteger("", "PortNo", 0), 3);
  EXPECT_EQ(doc.ini.ReadInteger("", "ProtocolNo", 0), 2);
  EXPECT_EQ(doc.ini.ReadInteger("", "Mode", 0), 1);
  EXPECT_TRUE(doc.ini.ReadBool("", "ShowIllustration", false));
  EXPECT_EQ(doc.ini.ReadString("", "PortParametres", ""), "19200;7;E;2");
  EXPECT_FALSE(doc.ini.ReadBool("", "ShowRawData", true));
  EXPECT_TRUE(doc.ini.ReadBool("", "ShowInMessages", false));
  EXPECT_FALSE(doc.ini.ReadBool("", "ShowOutMessages", true));
  EXPECT_EQ(doc.ini.ReadString("", "LogFile", ""), "plant.log");
  EXPECT_EQ(doc.ini.ReadString("", "SimulatorStrings", ""), "Cmd;Status;");
  EXPECT_EQ(doc.ini.ReadInteger("ChronicleNT3X", "MaxNoOfEvents", 0), 77) << "the pane took its section";
  EXPECT_EQ(doc.ini.SectionNames(""), Lines{"ChronicleNT3X"}) << "one section, replaced, not added";
  // A second read checks that asking for the document does not itself add a section.
  EXPECT_EQ(Read(control->ConfigXML()).ini.SectionNames(""), Lines{"ChronicleNT3X"});

  // The same document again: the simulator's items come twice.
  Write(control->ConfigXML());
  // The apply appends the document's simulator texts to the history it already holds, so writing
  // the same document again doubles the list.
  EXPECT_EQ(control->SimulatorHistory(), (Lines{"Cmd", "Status", "Cmd", "Status"}));
}

// Documents whose values lie outside what the control knows.
struct OddDocument {
  const char* label;
  std::vector<std::pair<std::string, std::string>> keys;
  // A portNo of 0 is what GetPortNo gives when no line is selected.
  int protocol, mode, portNo;
  bool open;
  // Every "cfg" is filtered out before the comparison, because those signals come from the apply's
  // own changes.
  Lines events;  // after the apply, the change signals left out
};

class OddDocuments : public ControlFixture, public ::testing::WithParamInterface<OddDocument> {};

// Each row writes a document holding only its own keys, so every other setting takes its default.
TEST_P(OddDocuments, AreTakenInAsTheControlCan) {
  Write(Document(GetParam().keys));
  EXPECT_EQ(control->Link().Core().Protocol(), GetParam().protocol);
  EXPECT_EQ(control->Mode(), GetParam().mode);
  EXPECT_EQ(control->GetPortNo(), GetParam().portNo);
  EXPECT_EQ(control->PortOpen(), GetParam().open);
  Lines errors;
  std::copy_if(rec.events.begin(), rec.events.end(), std::back_inserter(errors), [](const std::string& e) { return e != "cfg"; });
  EXPECT_EQ(errors, GetParam().events);
}

// Protocol 7 and mode 9 fall back to 1 and Normal. Mode 2 (Disabled) is kept, so the port stays
// closed. Port 9 has no mapping, so no line is chosen and error 4 is raised. Nine data bits are
// refused, and error 6 comes twice in one apply.
INSTANTIATE_TEST_SUITE_P(
    Documents, OddDocuments,
    ::testing::Values(OddDocument{"Protocol7IsProtocol1", {{"ProtocolNo", "7"}}, 1, 0, 1, true, {}},
                      OddDocument{"Mode2KeepsThePortClosed", {{"Mode", "2"}}, 1, 2, 1, false, {}},
                      OddDocument{"Mode9IsNormal", {{"Mode", "9"}}, 1, 0, 1, true, {}},
                      OddDocument{"PortNo9SelectsNoLine", {{"PortNo", "9"}}, 1, 0, 0, false, {"err 4 No port selected"}},
                      OddDocument{"BadParameters", {{"PortParametres", "9600;9;N;1"}}, 1, 0, 1, true,
                                  {"err 6 Parametres error", "err 6 Parametres error"}}),
    [](const auto& row) { return std::string(row.param.label); });

// The store refuses non-XML text and error 9 comes first. The apply still runs with defaults and
// opens COM1, and the error reaches the pane at level -1 with sender "Error".
TEST_F(Control, AStoreThatRefusesTheDocumentGivesError9AndTheApplyStillRuns) {
  Write("this is not LCS XML");
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.front(), "err 9 LcsXml error for SerialLink3");
  EXPECT_TRUE(control->PortOpen()) << "the settings read (all defaults) are applied";
  const Lines pane = Pane();
  EXPECT_NE(std::find(pane.begin(), pane.end(), "-1|Error|LcsXml error for SerialLink3"), pane.end())
      << ::testing::PrintToString(pane);
}

// SetConfigXML only posts the apply. Right after it the port is closed and the link uninitialised;
// only pumping the queue in Settle opens the port.
TEST_F(Control, TheApplyRunsFromTheQueueNotInsideTheWrite) {
  control->SetConfigXML("");
  EXPECT_FALSE(control->PortOpen());
  EXPECT_FALSE(control->Link().Initialised());
  Settle();
  EXPECT_TRUE(control->PortOpen());
}

TEST_F(Control, FramesReachTheHostBothWays) {
  Write("");
  rec.Take();
  // The handler sends while the control is still dispatching the received frame, so Send must work
  // from inside OnPacketEnd.
  rec.onPacketEnd = [&] { control->Send(u"Ack;cam=1"); };  // answering from the handler, as a router does
  FarSends("\x02" "Cmd;cam=1\x03", 4);
  EXPECT_EQ(rec.Take(), (Lines{"start", "cmd Cmd", "val cam 1", "end"}));
  // 11 bytes: STX, the 9 characters of "Ack;cam=1" and ETX.
  EXPECT_EQ(FarReceives(11), "\x02" "Ack;cam=1\x03");
  const Lines pane = Pane();
  ASSERT_GE(pane.size(), 2u);
  EXPECT_EQ(pane[pane.size() - 2], "1|<-|<STX>Cmd;cam=1<ETX>") << "raw data is on by default";
  EXPECT_EQ(pane.back(), "1|->|<STX>Ack;cam=1<ETX>");
}

// SetTimeout signals cfg only on a real change, so repeating 5 is silent, and a negative value
// throws.
TEST_F(Control, TimeoutAndChecksumAndSeparator) {
  Write("");
  rec.Take();
  control->SetTimeout(5);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  control->SetTimeout(5);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(control->Timeout(), 5);
  EXPECT_THROW(control->SetTimeout(-1), std::invalid_argument);

  control->SetChecksum(true);
  EXPECT_TRUE(rec.events.empty()) << "Checksum gives no change signal";
  control->Send(u"abc");
  // Protocol 1 with the checksum set by hand appends ';' and the low byte of the byte sum:
  // 0x61+0x62+0x63 = 0x126, which gives "26" and 8 bytes in all.
  EXPECT_EQ(FarReceives(8), "\x02" "abc;26\x03");
  // Choosing the current protocol again gives no cfg, yet it still applies that protocol's flag,
  // which turns off the checksum set by hand.
  Form().ProtocolComboBox->activated(0);  // choosing protocol 1 again applies its flag
  EXPECT_TRUE(rec.events.empty());
  EXPECT_FALSE(control->Checksum());
  Form().ProtocolComboBox->activated(4);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(Form().ProtocolComboBox->currentIndex(), 4);

  // With ',' as separator, parameters written with ';' are refused with error 6 and no cfg; the
  // parameter text must use the current separator.
  control->SetSeparator(',');
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  control->SetPortParametres("9600;8;pNone;1");
  EXPECT_EQ(rec.Take(), Lines{"err 6 Parametres error"});
  control->SetPortParametres("9600,8,pNone,1");
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(Form().ParamEdit->text(), "9600,8,pNone,1");
}

// Before any apply, SetPortNo still signals cfg, but the number is not taken and reads 0.
TEST_F(Control, PortNumbersBeforeAndAfterTheApply) {
  control->SetPortNo(3);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(control->GetPortNo(), 0) << "not taken before the configuration is applied";
  Write("");
  rec.Take();

  PtyLine three;
  registry.Map(3, three.Device());
  // Unread bytes wait on COM1 when the port moves to 3; only the cfg event is expected from the
  // switch.
  line.Write("unread");
  control->SetPortNo(3);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(control->GetPortNo(), 3);
  EXPECT_TRUE(control->PortOpen());
  EXPECT_EQ(Form().PortNoComboBox->currentText(), "3");

  // There is no combo entry above 8. Port 12 gives cfg and then error 3, the combo loses its
  // selection and Port open unticks.
  control->SetPortNo(12);
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "err 3 Invalid port number, port 12"}));
  EXPECT_EQ(Form().PortNoComboBox->currentIndex(), -1) << "no line above 8";
  EXPECT_FALSE(Form().PortOpenCheckBox->isChecked());

  Form().PortNoComboBox->activated(0);  // a person picks "1"
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_TRUE(control->PortOpen());
  EXPECT_EQ(control->Link().Port().Device(), line.Device());
}

// Port 6 maps to a path that does not exist, so every open fails. reports counts error 3 among the
// events since the last Take.
TEST_F(Control, APortThatCannotOpenIsReportedOncePerApply) {
  Write("");
  registry.Map(6, registry.Folder() + "/no-such-line");
  rec.Take();
  const std::string document = Document({{"PortNo", "6"}});
  auto reports = [&] {
    const Lines events = rec.Take();
    return std::count(events.begin(), events.end(), "err 3 Invalid port number, port 6");
  };
  // The first write reopens twice, once for the new number and once in the apply, yet only one
  // report is expected.
  Write(document);  // the port number changes, then the apply opens again
  EXPECT_EQ(reports(), 1);
  Write(document);  // the mode opens the closed port, then the apply again
  EXPECT_EQ(reports(), 1);
  // The two host calls together are also expected to give exactly one report.
  control->SetPortNo(6);
  control->SetMode(0);
  EXPECT_EQ(reports(), 1) << "a host's own call is reported as ever";
  EXPECT_FALSE(control->PortOpen());
}

// Add queues lines, and Waiting counts those not yet handed to the pane, which takes them from the
// event loop. elInfo1 shows as level 1 and elWarning as 0.
TEST_F(Control, TheLogPaneTakesItsLinesFromTheEventLoopInOrder) {
  Write("");
  TLogPane& pane = control->LogPane();
  pane.Add(support::elInfo1, "a", "first");
  pane.Add(support::elWarning, "b", "second");
  EXPECT_EQ(pane.Waiting(), 2u);
  EXPECT_TRUE(WaitFor([&] { return pane.Waiting() == 0; }));
  pane.Add(support::elInfo1, "c", "third");
  // The third line is still waiting here, so this checks that the automation query takes the
  // waiting lines before it answers.
  const Lines lines = Pane();  // asking the pane anything hands it what waits first
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"1|a|first", "0|b|second", "1|c|third"}));
}

TEST_F(Control, ModesFromThePersonAndFromTheHost) {
  Write("");
  rec.Take();
  // Visibility is measured against the parent, because the form is never shown in this test.
  auto visible = [&](QWidget* w) { return w->isVisibleTo(w->parentWidget()); };
  // Four arrows come first (">" shown, "x" hidden), then four stops ("S" shown, "-" hidden), each
  // in the order from-ext, to-app, to-ext, from-app.
  auto flow = [&] {
    const TSerialLink3Form& f = Form();
    std::string s;
    for (TFlowSign* arrow : {f.FromExtArrowImage, f.ToAppArrowImage, f.ToExtArrowImage, f.FromAppArrowImage})
      s += visible(arrow) ? ">" : "x";
    for (TFlowSign* stop : {f.FromExtStopImage, f.ToAppStopImage, f.ToExtStopImage, f.FromAppStopImage})
      s += visible(stop) ? "S" : "-";
    return s;
  };
  EXPECT_EQ(flow(), ">>>>----");
  // Index 2 is Disabled: every arrow gives way to a stop and the port closes.
  Form().ModeComboBox->activated(2);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_FALSE(control->PortOpen());
  EXPECT_EQ(flow(), "xxxxSSSS");
  // A host's SetMode(1) raises no cfg, yet it reopens the port and moves the combo. Only the
  // from-ext and from-app arrows stay.
  control->SetMode(1);
  EXPECT_TRUE(rec.events.empty()) << "a host's mode gives no change signal";
  EXPECT_TRUE(control->PortOpen());
  EXPECT_EQ(Form().ModeComboBox->currentIndex(), 1);
  EXPECT_EQ(flow(), ">xx>-SS-");
  // The out-of-range mode 5 becomes 0, so re-choosing index 0 afterwards is no change.
  control->SetMode(5);
  EXPECT_EQ(control->Mode(), 0);
  Form().ModeComboBox->activated(0);
  EXPECT_TRUE(rec.events.empty()) << "the same line again";
}

TEST_F(Control, TheSimulator) {
  Write("");
  rec.Take();
  TSerialLink3Form& f = Form();
  auto send = [&](const char* text, bool fromApplication) {
    f.SimStringComboBox->setEditText(text);
    (fromApplication ? f.FromAppRadioButton : f.FromExtRadioButton)->setChecked(true);
    f.btnSimSend->click();
  };
  // A from-ext text is parsed as though received, giving cmd and val events but no start or end.
  send("Cmd;a=1", false);
  EXPECT_EQ(rec.Take(), (Lines{"cmd Cmd", "val a 1"}));
  // A from-app text goes out framed on the line, 4 bytes with STX and ETX.
  send("Go", true);
  EXPECT_EQ(FarReceives(4), "\x02" "Go\x03");
  send("Cmd;a=1", false);
  rec.Take();
  // Repeating a text adds no second history entry, and an empty text sends nothing at all.
  send("", false);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(control->SimulatorHistory(), (Lines{"Cmd;a=1", "Go"})) << "each text once";
  EXPECT_EQ(f.SimStringComboBox->count(), 2);

  // An item with a semicolon comes back as several items.
  Write(control->ConfigXML());
  EXPECT_EQ(control->SimulatorHistory(), (Lines{"Cmd;a=1", "Go", "Cmd", "a=1", "Go"}));
}

TEST_F(Control, DisplaySwitchesAndShowSimulatorGiveTheChangeSignal) {
  Write("");
  rec.Take();
  TSerialLink3Form& f = Form();
  f.ShowInMessagesCheckBox->click();
  f.ShowOutMessagesCheckBox->click();
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "cfg"}));
  // With both directions off the Raw box is disabled; in is switched back on before Raw is
  // clicked.
  EXPECT_FALSE(f.RawCheckBox->isEnabled()) << "Raw data changes only while a direction is shown";
  f.ShowInMessagesCheckBox->click();
  f.RawCheckBox->click();
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "cfg"}));
  EXPECT_FALSE(control->Link().Core().RawData());
  f.ShowGraphicsCheckBox->click();
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_FALSE(f.ModePanel->isHidden());
}

TEST_F(Control, WriteLogToFile) {
  Write("");
  rec.Take();
  TSerialLink3Form& f = Form();
  f.LogEdit->clear();
  // The dialog is cancelled while LogEdit is empty, so the box unticks again, logging stays off
  // and nothing is signalled.
  prompts.AnswerOpenFile(std::nullopt, "Log files");
  f.LogCheckBox->click();
  EXPECT_FALSE(f.LogCheckBox->isChecked()) << "cancelled with no name: off again";
  EXPECT_FALSE(control->LogPane().Logging());
  EXPECT_TRUE(f.LogEdit->isEnabled());
  EXPECT_TRUE(rec.events.empty());

  // Once a file is chosen, logging starts on it, the name field locks and the last event is cfg.
  const std::string file = registry.Folder() + "/line.log";
  prompts.AnswerOpenFile(file);
  f.LogCheckBox->click();
  EXPECT_TRUE(f.LogCheckBox->isChecked());
  EXPECT_TRUE(control->LogPane().Logging());
  EXPECT_EQ(control->LogPane().LogFile(), file);
  EXPECT_FALSE(f.LogEdit->isEnabled());
  EXPECT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back(), "cfg");
  rec.Take();
  control->Send(u"logged");
  // The pane takes its lines from the event loop.
  EXPECT_TRUE(WaitFor([&] { return control->LogPane().Waiting() == 0; }));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<STX>logged<ETX>"), std::string::npos) << text;

  // A document with logging on reads the file back into the pane.
  Write(control->ConfigXML());
  const Lines pane = Pane();
  EXPECT_GE(std::count(pane.begin(), pane.end(), "1|->|<STX>logged<ETX>"), 2) << ::testing::PrintToString(pane);
}

TEST_F(Control, TheFarSideVanishingMidFrameIsReportedOnceAndTheLineComesBack) {
  Write("");
  // A one second timeout lets the 1.3 second wait below pass it.
  control->SetTimeout(1);
  rec.Take();
  line.Write("\x02" "Cmd;a=");
  // The far side closes only once the core holds the partial frame, so the loss happens mid-frame.
  ASSERT_TRUE(WaitFor([&] { return !control->Link().Core().ReceiveBuffer().empty(); }));
  line.CloseFarSide();
  ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
  WaitFor([] { return false; }, std::chrono::milliseconds(1300));  // past the timeout
  // Only the port error is expected, even though the timeout passed with that partial frame
  // buffered.
  EXPECT_EQ(rec.Take(), Lines{"err 0 COM port error"});
  EXPECT_FALSE(Form().PortOpenCheckBox->isChecked());
  EXPECT_FALSE(control->PortOpen());

  PtyLine back;
  registry.Map(1, back.Device());
  // SetMode(0) reopens on the newly mapped pty, and the next frame arrives clean, not joined to
  // the lost "Cmd;a=".
  control->SetMode(0);
  EXPECT_TRUE(control->PortOpen());
  back.Write("\x02" "Cmd;a=1\x03");
  ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 4; }));
  EXPECT_EQ(rec.Take(), (Lines{"start", "cmd Cmd", "val a 1", "end"}));
}

// Releaser drops the last reference from its first OnPacketEnd. Both frames come in one write, and
// the 100 ms wait gives a second end time to arrive.
TEST_F(Control, AHostMayReleaseTheControlFromItsHandler) {
  Write("");
  control->SetEventSink(nullptr);
  struct Releaser : ISerialLink3XEvents {
    com::ComPtr<TSerialLink3X>* control;
    int ends = 0;
    void OnPacketEnd() override {
      ++ends;
      control->Reset();
    }
  } host;
  host.control = &control;
  control->SetEventSink(&host);
  line.Write("\x02" "A\x03\x02" "B\x03");
  ASSERT_TRUE(WaitFor([&] { return !control; }));
  WaitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(host.ends, 2) << "the control lives until its handler is done, so the notification's second frame comes too";
}

TEST_F(Control, DestructionReleasesTheLine) {
  Write("");
  // The bytes sent just before Reset must still reach the far side, and afterwards a new ComPort
  // must open COM1.
  control->Send(u"bye");
  control.Reset();
  EXPECT_EQ(FarReceives(5), "\x02" "bye\x03") << "the line had its last moments";
  platform::ComPort again;
  again.SetPortNumber(1);
  EXPECT_EQ(again.Open(), platform::ComPort::OpenResult::Ok) << again.LastError();
}

// Persistence: names and order of each form, and what a restore sets.
TEST_F(Control, PersistenceInStreamAndBagOrder) {
  // The checksum is turned on over protocol 1, which has none of its own, so a restore that kept
  // the document's flag would show false.
  Write(Document({{"ProtocolNo", "1"}, {"Mode", "0"}}));
  control->SetTimeout(7);
  control->SetSeparator(',');
  control->SetChecksum(true);
  control->SetMode(1);
  control->SetAxBorderStyle(2);

  com::PropertyBag bag;
  control->Save(bag);
  Lines names;
  for (const auto& [name, value] : bag.Items()) names.push_back(name);
  // The bag keeps the names in this order.
  EXPECT_EQ(names, (Lines{"AxBorderStyle", "ConfigXML", "Timeout", "Checksum", "Separator", "Mode"}));
  com::PropertyStream stream;
  control->Save(stream);

  // A new control restored from the bag: the stored Checksum and Mode win over the document's
  // (its protocol 1 has no checksum; its Mode is 1, the bag's is made 2).
  bag.Write("Mode", Variant(int32_t{2}));
  rec.Take();
  com::ComPtr<TSerialLink3X> copy(new TSerialLink3X);
  copy->SetShutdownWait(std::chrono::milliseconds(0));
  // The copy could not open COM1 while the first control still held it.
  control.Reset();  // frees COM1 for the copy
  copy->Load(bag);
  Settle();
  EXPECT_EQ(copy->Timeout(), 7);
  EXPECT_EQ(copy->Separator(), ',');
  EXPECT_TRUE(copy->Checksum());
  EXPECT_EQ(copy->Mode(), 2);
  EXPECT_EQ(copy->AxBorderStyle(), 2);
  // The bag's Mode 2 is Disabled, so the copy leaves the port closed.
  EXPECT_FALSE(copy->PortOpen()) << "Disabled";

  com::ComPtr<TSerialLink3X> fromStream(new TSerialLink3X);
  fromStream->SetShutdownWait(std::chrono::milliseconds(0));
  fromStream->Load(stream);
  EXPECT_EQ(fromStream->Timeout(), 7);
  EXPECT_EQ(fromStream->Separator(), ',');
  EXPECT_TRUE(fromStream->Checksum());
  // The stream carries no Mode, so the mode comes from the saved document, where SetMode(1) left
  // it at 1.
  EXPECT_EQ(fromStream->Mode(), 1) << "the stream holds no Mode: the document's stays";
}

TEST_F(Control, ThePropertyPage) {
  Write("");
  control->SetTimeout(5);
  rec.Take();
  // The page reads the control's current values when the sheet is built, so it starts unmodified.
  auto* page = new TSerialLinkPropertyPage;
  ui::PropertySheet sheet(*control.Get(), {page});
  EXPECT_TRUE(page->PortOpenCheckBox->isChecked());
  EXPECT_EQ(page->TOUpDown->value(), 5);
  EXPECT_EQ(page->TOEdit->text(), "5");
  EXPECT_EQ(page->SepEdit->text(), ";");
  EXPECT_FALSE(page->IsModified());

  page->TOUpDown->stepUp();
  EXPECT_TRUE(page->IsModified());
  // An empty separator field is ignored on apply, so ';' stays.
  page->SepEdit->setText("");
  sheet.ApplyAll();
  EXPECT_EQ(control->Timeout(), 6);
  EXPECT_EQ(control->Separator(), ';') << "an empty field leaves the separator";
  page->SepEdit->setText("|");
  // Clicking Port open on the page does not close the port, because the box only mirrors the
  // port's state.
  page->PortOpenCheckBox->click();
  sheet.ApplyAll();
  EXPECT_EQ(control->Separator(), '|');
  EXPECT_TRUE(control->PortOpen()) << "Port open only shows the port's state";

  // The spinner clamps at 1000.
  page->TOUpDown->setValue(5000);
  EXPECT_EQ(page->TOUpDown->value(), 1000);
}

// Focus entering the form from outside raises one activate; moving within the form raises none.
TEST_F(Control, FocusEnteringTheFormIsOnActivate) {
  Form().show();
  Form().activateWindow();
  Form().ParamEdit->setFocus();
  ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
  EXPECT_EQ(rec.Take(), Lines{"activate"});
  Form().LogEdit->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(rec.events.empty()) << "moving inside the form is no new activation";
  Form().hide();
}

// The language is set before each form is built, since a form takes its texts at construction, and
// it is reset to 0 at the end.
TEST(Texts, TheFormSpeaksNorwegianWhenAskedTo) {
  EnsureApplication();
  platform::SetUiLanguageForTesting(platform::kLanguageNorwegian);
  TSerialLink3Form form;
  EXPECT_EQ(form.PortOpenCheckBox->text(), QString::fromUtf8("Port \u00e5pen"));
  EXPECT_EQ(form.ShowOutMessagesCheckBox->text(), QString::fromUtf8("Vis utg\u00e5ende meldinger"));
  EXPECT_EQ(form.RawCheckBox->text(), QString::fromUtf8("R\u00e5data"));
  EXPECT_EQ(form.ModeComboBox->itemText(2), "Deaktivert");
  platform::SetUiLanguageForTesting(platform::kLanguageEnglish);
  TSerialLink3Form english;
  EXPECT_EQ(english.PortOpenCheckBox->text(), "Port open");
  EXPECT_EQ(english.LogCheckBox->text(), "Write log to file:");
  platform::SetUiLanguageForTesting(0);
}

TEST_F(Control, TheAboutBoxDescribesTheRegisteredLibrary) {
  std::string caption, name;
  // The runner captures the title and frame label and returns 1 instead of showing the dialog.
  control->SetDialogRunner([&](QDialog& d) {
    caption = d.windowTitle().toStdString();
    if (auto* frame = d.findChild<support::TFrameAbout*>()) name = frame->LabelName->text().toStdString();
    return 1;
  });
  control->AboutBox();
  EXPECT_EQ(caption, "About SerialLink3");
  EXPECT_EQ(name, "SerialLink3 serial command protocol control") << "the frame reads the interface's language";
}

// Deleting the host widget destroys the form's window. Form() must then rebuild it with the
// document's settings, and the pane's earlier events must stay.
TEST_F(Control, TheFormCanBeDestroyedWithAHostsWindowAndComesBack) {
  Write(Document({{"ShowIllustration", "true"}, {"SimulatorStrings", "Cmd;"}}));
  QWidget* host = new QWidget;
  control->Window()->setParent(host);
  delete host;
  TSerialLink3Form& f = Form();
  EXPECT_FALSE(f.ModePanel->isHidden());
  EXPECT_EQ(f.SimStringComboBox->count(), 1);
  EXPECT_TRUE(f.PortOpenCheckBox->isChecked());
  control->Send(u"still here");
  EXPECT_EQ(Pane().back(), "1|->|<STX>still here<ETX>") << "the log pane's window came back with its events";
  rec.Take();
  f.show();
  f.activateWindow();
  f.ParamEdit->setFocus();
  ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
  // The extra 50 ms gives a duplicate activate from the destroyed form time to show up.
  WaitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(rec.Take(), Lines{"activate"}) << "once, from the new form";
  f.hide();
}

}  // namespace
}  // namespace qor::serial::test
