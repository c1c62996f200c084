// The typed wrappers of include/qor/hosts, through the shared runtime as a third-party host uses them,
// against the controls the build registered: every member and event a wrapper names is one its
// control answers for, and each wrapper's main path works end to end.
#include <gtest/gtest.h>

#include <QApplication>
#include <span>

#include "../common/Loopback.h"
#include "../common/PtyLine.h"
#include "hosts/CPostrider.h"
#include "hosts/TCadence3.h"
#include "hosts/TChronicleNT3.h"
#include "hosts/TChronicleX.h"
#include "hosts/TLcs.h"
#include "hosts/TNetLink2X.h"
#include "hosts/TRouteGrid.h"
#include "hosts/TSerialLink3.h"
#include "hosts/TSerialLinkX.h"
#include "hosts/TTagDepot.h"

namespace {

using namespace qor;
using automation::Variant;
using hosts::EventName;

// Checks the typed wrappers from a host's side: each wrapper's ProgID, member names and event ids
// are gathered into a WrapperTable and matched against what its registered control reports, a
// wrapper naming an unknown member or class must fail in its constructor, and each wrapper is then
// driven through its main use, from store values and event-log events to scheduled events,
// messenger peers and a serial link over a pseudo-terminal. WrapperTable holds spans, views onto a
// wrapper's static arrays rather than copies, so it stays valid throughout the test. The Wrappers
// fixture makes one process-wide QApplication before the first test.
struct WrapperTable {
  const char* progId;
  std::span<const std::u16string_view> members;
  std::span<const EventName> events;
};

// The requires expression picks wrappers that declare kEvents; the others get an empty span, and
// the event loop below skips them.
template <class W>
WrapperTable TableOf() {
  if constexpr (requires { W::kEvents; })
    return {W::kProgId, W::kMembers, W::kEvents};
  else
    return {W::kProgId, W::kMembers, {}};
}

class Wrappers : public ::testing::Test {
 protected:
  // Created only if none exists and never deleted; argc and argv are static because QApplication
  // keeps references to them for its whole life.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_sdk";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
};

TEST_F(Wrappers, NameOnlyMembersAndEventsTheirControlsAnswerFor) {
  for (const WrapperTable& w :
       {TableOf<hosts::TSerialLink3>(), TableOf<hosts::TChronicleNT3>(), TableOf<hosts::TChronicleX>(),
        TableOf<hosts::CPostrider>(), TableOf<hosts::TCadence3>(), TableOf<hosts::TLcs>(), TableOf<hosts::TNetLink2X>(),
        TableOf<hosts::TSerialLinkX>(), TableOf<hosts::TRouteGrid>(), TableOf<hosts::TTagDepot>()}) {
    SCOPED_TRACE(w.progId);
    com::ComPtr<automation::IDispatch> control;
    std::string reason;
    // CreateInstance resolves the ProgID the same way a host does, so an unregistered class stops
    // that wrapper's checks here with the reason.
    ASSERT_EQ(com::CreateInstance(w.progId, com::IID_IDispatch, control, &reason), automation::S_OK) << reason;
    for (std::u16string_view name : w.members) {
      automation::DISPID id = 0;
      EXPECT_EQ(control->GetIDOfName(name, id), automation::S_OK) << platform::ToUtf8(name);
    }
    if (w.events.empty()) continue;
    com::ComPtr<automation::IEventSource> source;
    // Each event id the wrapper knows must map back to the same name, which catches ids that
    // differ between wrapper and control.
    ASSERT_EQ(control.As(com::IID_IEventSource, source), automation::S_OK);
    for (const EventName& e : w.events) {
      automation::BStr name;
      EXPECT_EQ(source->GetEventName(e.id, name), automation::S_OK) << platform::ToUtf8(e.name);
      EXPECT_EQ(name, e.name) << "event " << e.id;
    }
  }
}

// A wrapper written for another version of a control fails when it is made, naming the member.
struct DriftedStore : hosts::Control {
  // The real store's ProgID plus one member it lacks, so the constructor must fail naming that
  // member.
  static constexpr std::u16string_view kMembers[] = {u"Name", u"NameOfTheNextVersion"};
  DriftedStore() : Control(hosts::TLcs::kProgId, kMembers, {}) {}
};
struct Unregistered : hosts::Control {
  static constexpr std::u16string_view kMembers[] = {u"Name"};
  Unregistered() : Control("Nobody.Nothing.1", kMembers, {}) {}
};

// Both failures surface as hosts::Error from the constructor, before any use; the unknown class
// also carries REGDB_E_CLASSNOTREG as its code.
TEST_F(Wrappers, AMissingMemberOrClassFailsAtCreationWithTheReason) {
  try {
    DriftedStore store;
    FAIL() << "created";
  } catch (const hosts::Error& e) {
    EXPECT_NE(std::string(e.what()).find("QorLcs.Lcs.1 has no member NameOfTheNextVersion"), std::string::npos)
        << e.what();
  }
  try {
    Unregistered nobody;
    FAIL() << "created";
  } catch (const hosts::Error& e) {
    EXPECT_EQ(e.Code(), automation::REGDB_E_CLASSNOTREG);
    EXPECT_NE(std::string(e.what()).find("ProgID Nobody.Nothing.1 is not registered"), std::string::npos) << e.what();
  }
}

TEST_F(Wrappers, StoreValuesRoundTripAndAFailureCarriesTheStoresReason) {
  hosts::TLcs store;
  store.SetName("Plant");
  store.AddSection("", "Line");
  store.AddIntegerProperty("Line", "Port", 3);
  store.AddTextProperty("Line", "Title", "Trykk \xc3\xb8st");  // UTF-8 in, kept in the code page, UTF-8 out
  store.AddBooleanProperty("Line", "On", true);
  store.SetIntegerPropertyValue("Line", "Port", 4);
  // Read back with lower-case section and property names, so lookups ignore case.
  EXPECT_EQ(store.IntegerPropertyValue("line", "port"), 4);
  EXPECT_EQ(store.TextPropertyValue("Line", "Title"), "Trykk \xc3\xb8st");
  EXPECT_TRUE(store.BooleanPropertyValue("Line", "On"));
  EXPECT_EQ(store.SectionNames(""), std::vector<std::string>{"Line"});
  // Names come back sorted, not in the order they were added.
  EXPECT_EQ(store.PropertyNames("Line"), (std::vector<std::string>{"On", "Port", "Title"}));
  EXPECT_TRUE(store.IsSection("", "Line"));
  EXPECT_FALSE(store.IsProperty("Line", "Speed"));
  EXPECT_EQ(store.Window(), nullptr) << "the store has no window";

  try {
    store.IntegerPropertyValue("Line", "Speed");
    FAIL() << "read a property that is not there";
  } catch (const hosts::Error& e) {
    EXPECT_EQ(e.Code(), automation::E_FAIL);
    const std::string what = e.what();
    // The message starts with the ProgID and the member and then gives the store's own reason, not
    // the name of the error code.
    EXPECT_EQ(what.find("QorLcs.Lcs.1 IntegerPropertyValue: "), 0u) << what;
    EXPECT_EQ(what.find("E_FAIL"), std::string::npos) << "the store's own words: " << what;
  }
}

TEST_F(Wrappers, EventLogEventsReachFunctionsAndReadBack) {
  hosts::TChronicleNT3 log;
  ASSERT_NE(log.Window(), nullptr);
  std::vector<hosts::TChronicleNT3::Event> heard;
  log.OnAddEvent = [&](const hosts::TChronicleNT3::Event& e) { heard.push_back(e); };
  // The warning is read back below with level 0 and the alarm with level -1.
  log.Add(hosts::TChronicleNT3::elWarning, "Pump", "Tryk\xc3\xa6t");
  log.Add(hosts::TChronicleNT3::elAlarm, "Valve", "stuck");
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].sender, "Pump");
  EXPECT_EQ(heard[0].description, "Tryk\xc3\xa6t");
  EXPECT_EQ(heard[1].level, -1);
  // A DATE counts days from the automation epoch of 30 December 1899, so 40000 already lies in
  // 2009.
  EXPECT_GT(heard[1].when, 40000.0) << "a DATE of this century";

  std::vector<hosts::TChronicleNT3::Event> events = log.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, 0);
  EXPECT_EQ(events[1].sender, "Valve");
  EXPECT_EQ(events[1].description, "stuck");
  log.Clear();
  EXPECT_TRUE(log.Events().empty());
}

// The handler throws on each call; the wrapper must catch it at the event boundary, write the
// ProgID and the exception text to stderr, and keep delivering, so the second Add still reaches
// the handler and both events stay logged.
TEST_F(Wrappers, AThrowingHandlerStopsAtTheBoundary) {
  hosts::TChronicleNT3 log;
  int calls = 0;
  log.OnAddEvent = [&](const hosts::TChronicleNT3::Event&) {
    ++calls;
    throw std::runtime_error("host bug");
  };
  ::testing::internal::CaptureStderr();
  log.Add(1, "a", "one");
  log.Add(1, "b", "two");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 2);
  EXPECT_NE(err.find("ChronicleNT3X.ChronicleNT3.1: an event handler failed: host bug"), std::string::npos) << err;
  EXPECT_EQ(log.Events().size(), 2u) << "the control carried on";
}

TEST_F(Wrappers, ScheduledEventsWithOutParametersAndTheirEvent) {
  hosts::TCadence3 cadence;
  std::vector<std::string> added, fired;
  cadence.OnAddedEvent = [&](const std::string& name) { added.push_back(name); };
  cadence.OnScheduledEvent = [&](const std::string& name, const std::string& command) {
    fired.push_back(name + ":" + command);
  };
  // The braces fill ScheduledEvent in order: command, frequency, date, time, period, enabled;
  // GetScheduledEvent gives the same fields back, enabled still false.
  ASSERT_TRUE(cadence.SetScheduledEvent("Hourly", {"Cmd;pump=1", 4, "", "30", 1, false}));
  EXPECT_EQ(added, std::vector<std::string>{"Hourly"});
  hosts::TCadence3::ScheduledEvent back;
  ASSERT_TRUE(cadence.GetScheduledEvent("Hourly", back));
  EXPECT_EQ(back.command, "Cmd;pump=1");
  EXPECT_EQ(back.frequency, 4);
  EXPECT_EQ(back.period, 1);
  EXPECT_FALSE(back.enabled);
  EXPECT_FALSE(cadence.GetScheduledEvent("Nothing", back));
  EXPECT_EQ(cadence.NoOfEvents(), 1);
  EXPECT_EQ(cadence.GetEventNo(0), "Hourly");
  // An index past the end gives an empty name, not an error.
  EXPECT_EQ(cadence.GetEventNo(5), "");

  ASSERT_TRUE(cadence.SetCaption("Hourly", "Pumps"));
  // The caption is matched without regard to case, and Execute raises OnScheduledEvent with the
  // event's name and command.
  EXPECT_TRUE(cadence.Execute("pumps"));
  EXPECT_EQ(fired, std::vector<std::string>{"Hourly:Cmd;pump=1"});
}

TEST_F(Wrappers, MessengerSettingsAndAnUnreachableReceiverFailsItsMessage) {
  hosts::CPostrider messenger;
  messenger.SetSendTimeout(5);
  EXPECT_EQ(messenger.SendTimeout(), 5);
  // Port 1 on loopback: nothing listens there, so the message fails, by its id.
  messenger.SetRemoteComputerAndPortName("127.0.0.1:1");
  EXPECT_EQ(messenger.RemoteComputerAndPortName(), "127.0.0.1:1");
  std::vector<int32_t> failed;
  // Only the id is recorded; the two other arguments are not checked.
  messenger.OnMessageError = [&](int32_t id, int32_t, int32_t) { failed.push_back(id); };
  const int32_t id = messenger.Send("Cmd;x=1");
  EXPECT_GT(id, 0);
  // The failure arrives later from the connection attempt, so the test waits up to 10 seconds for
  // it.
  EXPECT_TRUE(qor::testing::WaitFor([&] { return !failed.empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(failed, std::vector<int32_t>{id});
}

// Who may connect, typed: the entries of a list that take no one, one reason each (the rest of the
// list in force), whom the list answers, a listen address that is no address refused and the old
// one kept, and a peer outside the list refused by its real address while one inside is heard.
TEST_F(Wrappers, MessengerSaysWhoMayConnectAndWhyAnEntryTakesNoOne) {
  hosts::CPostrider messenger(hosts::Encoding::Ansi);
  const std::string notAnEntry = "' is not an address, a network a.b.c.d/n or a host name";
  struct Case {
    const char* list;
    std::vector<std::string> problems;
    const char* asked;
    bool answered;
  };
  const Case cases[] = {
      {"", {}, "192.0.2.7:5000", true},
      {"127.0.0.2, 10.0.0.0/8", {}, "10.1.2.3:7", true},
      {"127.0.0.2, 10.0.0.0/8", {}, "127.0.0.1:7", false},
      {"localhost", {}, "127.0.0.1:7", true},
      {"127.0.0.0/33;x!y 127.0.0.1", {"'127.0.0.0/33" + notAnEntry, "'x!y" + notAnEntry}, "127.0.0.1:7", true},
      {"x!y", {"'x!y" + notAnEntry}, "127.0.0.1:7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(messenger.SetAllowedPeers(c.list), c.problems);
    EXPECT_EQ(messenger.AllowsHost(c.asked), c.answered);
  }
  EXPECT_TRUE(messenger.SetListenAddress("127.0.0.1"));
  EXPECT_FALSE(messenger.SetListenAddress("127.0.0.256"));
  EXPECT_EQ(messenger.ListenAddress(), "127.0.0.1") << "the refused address changes nothing";

  EXPECT_TRUE(messenger.SetAllowedPeers("127.0.0.1").empty());
  EXPECT_EQ(messenger.AllowedPeers(), "127.0.0.1");
  const uint16_t port = qor::testing::FreePort();
  // Only the port is given, with no host part.
  messenger.SetLocalComputerAndPortName(":" + std::to_string(port));
  ASSERT_TRUE(messenger.CanReceive());
  std::vector<std::string> refused, heard;
  messenger.OnPeerRefused = [&](const std::string& address) { refused.push_back(address); };
  messenger.OnReceive = [&](const std::string& from, const std::string& command) {
    heard.push_back(from + " " + command + " (" + messenger.PeerAddress() + ")");
  };
  // Connects from the given loopback source address, sends one NUL-ended text of sender, then
  // command, and waits until exactly one of the two handlers has run.
  auto sendFrom = [&](const char* from) {
    const int fd = qor::testing::ConnectFrom(from, "127.0.0.1", port);
    ASSERT_GE(fd, 0) << from;
    const std::string text = std::string("6.6.6.6:9:Cmd;from=") + from + '\0';
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(qor::testing::WaitFor([&] { return refused.size() + heard.size() == 1; })) << from;
    ::close(fd);
  };
  sendFrom("127.0.0.2");
  EXPECT_EQ(refused, std::vector<std::string>{"127.0.0.2"});
  EXPECT_TRUE(heard.empty());
  refused.clear();
  sendFrom("127.0.0.1");
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(heard, std::vector<std::string>{"6.6.6.6:9 Cmd;from=127.0.0.1 (127.0.0.1)"})
      << "the real address, not the From";
}

TEST_F(Wrappers, SerialLinkFramesBothWaysOverAPseudoTerminal) {
  qor::testing::ScopedRegistry registry;
  qor::testing::PtyLine line;
  // The port mapping as ComPort reads it (this suite has only the shared runtime, not the port's code).
  registry::Registry(registry.Path()).Edit([&](registry::RegistryData& d) {
    d.SetText("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM5", "", line.Device());
  });
  hosts::TSerialLink3 serial;
  std::vector<std::string> heard;
  serial.OnPacketStart = [&] { heard.push_back("start"); };
  serial.OnCommand = [&](const std::string& c) { heard.push_back("command " + c); };
  serial.OnValue = [&](const std::string& n, const std::string& v) { heard.push_back("value " + n + "=" + v); };
  serial.OnPacketEnd = [&] { heard.push_back("end"); };
  // PortNo 5 is resolved through the COM5 key written above; the port opens later, hence the wait.
  serial.SetConfigXML(R"(<LCS name="SerialLink3"><NTP_INT name="PortNo" value="5"/></LCS>)");
  ASSERT_TRUE(qor::testing::WaitFor([&] { return serial.PortOpen(); }));
  EXPECT_EQ(serial.GetPortNo(), 5);

  // The two control bytes around the text frame the packet, which the control splits into a
  // command and name=value pairs between the start and end events.
  line.Write("\x02" "Cmd;cam=1\x03");
  ASSERT_TRUE(qor::testing::WaitFor([&] { return !heard.empty() && heard.back() == "end"; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"start", "command Cmd", "value cam=1", "end"}));

  serial.Send("Ack;cam=1");
  std::string far;
  // Reads accumulate until all 11 bytes have come, the 9 of "Ack;cam=1" plus the two framing
  // bytes, since they may arrive in pieces.
  EXPECT_TRUE(qor::testing::WaitFor([&] { return (far += line.Take()).size() >= 11; }));
  EXPECT_EQ(far, "\x02" "Ack;cam=1\x03");
}

}  // namespace
