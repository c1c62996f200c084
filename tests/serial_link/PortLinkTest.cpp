// The line side of the serial link on real pseudo-terminal lines: the test maps a port number to
// the pty's device and plays the PLC on the other side, byte for byte.
#include <gtest/gtest.h>
#include <termios.h>

#include <QCoreApplication>
#include <memory>

#include "../common/PtyLine.h"
#include "LinkRecorder.h"
#include "TestApplication.h"
#include "serial_link/PortLink.h"

using namespace qor::serial;
using qor::platform::ComPort;
using qor::platform::Parity;
using qor::testing::PtyLine;
using qor::testing::ScopedRegistry;
using qor::testing::WaitFor;
using Lines = std::vector<std::string>;

namespace {

using Recorder = qor::serial::test::LinkRecorder;

class Link : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qor::serial::test::EnsureApplication(); }

  Link() : link(std::make_unique<PortLink>(rec, rec)) {
    registry.Map(3, line.Device());
    // Counts what each notification hands to the core, so a test knows when the line is read.
    link->handlerScope = [this](const std::function<void()>& handler) {
      // The count is read before the handler drains the port. Send waits on bytesRead growing, so
      // it knows the control has taken in every byte it wrote.
      bytesRead += link->Port().CharsAvailable();
      handler();
    };
    // As a configuration apply does it.
    link->Core().SetSeparator(';');
    // A 20-second timeout keeps timeout errors out of the tests that do not set a shorter one.
    link->Core().SetTimeoutSeconds(20);
    link->Core().SetProtocol(1);
    // SetInitialised comes before SetPortNo because a link that is not initialised does not take a
    // port number (see PortNumbersBeforeAndAfterInitialisation), and the port would stay closed.
    link->SetInitialised();
    link->SetPortParametres(PortLink::kDefaultParametres);
    link->SetPortNo(3);
    link->SetPortOpenWanted(true);
    // A constructor cannot ASSERT, so a failed open only marks the test as failed and prints the
    // recorder's log to show why.
    EXPECT_TRUE(link->PortOpen()) << ::testing::PrintToString(rec.log);
    // Take returns the events gathered so far and clears them, so the set-up's own entries (such
    // as "cfg") never appear in a test's comparisons.
    rec.Take();
  }

  // The far side sends `bytes` as one piece; returns when the control has read them all.
  void Send(std::string_view bytes, PtyLine* to = nullptr) {
    // The target is the running total plus this piece's length. A piece that reaches the control
    // over several notifications is still waited for in full.
    const std::size_t until = bytesRead + bytes.size();
    (to ? *to : line).Write(bytes);
    // A failed ASSERT inside this void helper returns only from Send; the test goes on, with the
    // failure recorded.
    ASSERT_TRUE(WaitFor([&] { return bytesRead >= until; })) << "the control read " << bytesRead << " of " << until;
  }
  // What the far side has received once `count` bytes are there.
  std::string Receive(std::size_t count) {
    std::string got;
    // The text is gathered over several Takes because the bytes can arrive in chunks. Anything
    // beyond `count` stays in the result and makes the caller's comparison fail.
    EXPECT_TRUE(WaitFor([&] { return (got += line.Take()).size() >= count; })) << got;
    return got;
  }
  termios Settings() {
    termios t{};
    // The termios is read from the port's own descriptor, so the checks see what the driver holds
    // rather than what the port object remembers.
    EXPECT_EQ(::tcgetattr(link->Port().Descriptor(), &t), 0);
    return t;
  }

  // The registry and the line are declared before link, so they are destroyed after it: the link
  // closes its port while the pty and the mapping still exist.
  ScopedRegistry registry;
  PtyLine line;
  Recorder rec;
  std::size_t bytesRead = 0;
  // The members are built in declaration order, so rec already exists when the initialiser list
  // passes it to PortLink.
  std::unique_ptr<PortLink> link;
};

// Frames from the far side: each string is one write, read by the control before the next.
struct FrameCase {
  // The label becomes the test's name suffix through the lambda at the end of
  // INSTANTIATE_TEST_SUITE_P.
  const char* label;
  int protocol;
  // Each piece is written and read in full before the next one, which controls where a frame is
  // split between notifications.
  Lines pieces;
  Lines events;
};

class FramesIn : public Link, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FramesIn, RaiseTheHostsEvents) {
  // Overrides the protocol 1 that the fixture set, before any byte is written.
  link->Core().SetProtocol(GetParam().protocol);
  for (const std::string& piece : GetParam().pieces) Send(piece);
  EXPECT_EQ(rec.events, GetParam().events);
}

// Events read "cmd X", "val name value" and "err code text". A value splits only at its first '='
// (b, x=y). Protocol 4 needs ETX followed by CR, and a lone ETX stays in the command. Protocol 5
// ends a frame at CR and splits commands at the separator. Garbage in the same piece as STX joins
// the command and raises no "start", while garbage in an earlier piece is dropped. Eight-bit bytes
// pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Line, FramesIn,
    ::testing::Values(
        FrameCase{"Protocol1", 1, {"\x02" "Cmd;a=1;b=x=y\x03"}, {"start", "cmd Cmd", "val a 1", "val b x=y", "end"}},
        FrameCase{"Protocol2ChecksumGood", 2, {"\x02" "abc;26\x03"}, {"start", "cmd abc", "end"}},
        FrameCase{"Protocol2ChecksumBad", 2, {"\x02" "abc;27\x03"}, {"err 8 Checksum error"}},
        FrameCase{"Protocol2ChecksumLowerCase", 2, {"\x02" "Z;5a\x03"}, {"err 8 Checksum error"}},
        FrameCase{"Protocol3", 3, {"\x01\x02" "Cmd;a=1\x03"}, {"start", "cmd Cmd", "val a 1", "end"}},
        FrameCase{"Protocol4EtxAloneDoesNotEnd", 4, {"\x02" "A\x03", "B\x03\r"}, {"start", "cmd A\x03" "B", "end"}},
        FrameCase{"Protocol5", 5, {"A;B\r"}, {"start", "cmd A", "cmd B", "end"}},
        FrameCase{"SplitAcrossNotifications", 1, {"\x02" "Cm", "d;a", "=1", "\x03"},
                  {"start", "cmd Cmd", "val a 1", "end"}},
        FrameCase{"TwoFramesInOnePiece", 5, {"A\rB\r"}, {"start", "cmd A", "end", "start", "cmd B", "end"}},
        FrameCase{"GarbageBeforeStxInOnePiece", 1, {"xx\x02" "A\x03"}, {"cmd xx\x02" "A", "end"}},
        FrameCase{"GarbageInAnEarlierPieceIsDropped", 1, {"xx", "\x02" "A\x03"}, {"start", "cmd A", "end"}},
        FrameCase{"EightBitText", 1, {"\x02" "T\xf8nsberg;\xe6=\xe5\x03"}, {"start", "cmd T\xf8nsberg", "val \xe6 \xe5", "end"}}),
    [](const auto& row) { return std::string(row.param.label); });

// Sent texts on the line, byte for byte.
struct SendCase {
  // The text is UTF-16 as the host gives it; the line field is the exact bytes the far side must
  // receive. In the protocol 5 row, U+00E9 goes out as the single byte 0xE9.
  int protocol;
  std::u16string text;
  std::string line;
};

class FramesOut : public Link, public ::testing::WithParamInterface<SendCase> {};

TEST_P(FramesOut, ReachTheLineFramed) {
  link->Core().SetProtocol(GetParam().protocol);
  // A true ok only means the call was accepted; the bytes on the line are checked separately.
  ASSERT_TRUE(link->Core().Send(GetParam().text).ok);
  EXPECT_EQ(Receive(GetParam().line.size()), GetParam().line);
  // Sending raises no events back to the host.
  EXPECT_TRUE(rec.events.empty()) << ::testing::PrintToString(rec.events);
}

INSTANTIATE_TEST_SUITE_P(Line, FramesOut,
                         ::testing::Values(SendCase{1, u"Cmd;a=1", "\x02" "Cmd;a=1\x03"},
                                           SendCase{2, u"abc", "\x02" "abc;26\x03"},
                                           SendCase{3, u"A", "\x01\x02" "A\x03"},
                                           SendCase{4, u"A", "\x02" "A\x03\r"},
                                           SendCase{5, u"A;b=\u00e9", "A;b=\xe9\r"}));

// With a 1-second timeout and no ETX, the timeout fires again and again while the frame stays
// open. The text gathered so far is kept, so the late ETX still yields start, cmd abc and end
// after the two errors.
TEST_F(Link, TheTimeoutRepeatsUntilTheFrameEnds) {
  link->Core().SetTimeoutSeconds(1);
  Send("\x02" "abc");
  ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 2; }, std::chrono::seconds(6)));
  EXPECT_EQ(rec.events, (Lines{"err 7 Timeout", "err 7 Timeout"}));
  Send("\x03");
  EXPECT_EQ(rec.events.back(), "end");
  EXPECT_EQ(rec.events[2], "start") << "the frame still comes, with what was gathered before the timeouts";
  EXPECT_EQ(rec.events[3], "cmd abc");
}

TEST_F(Link, ParameterStringsReachTheLine) {
  // Every SetPortParametres raises "cfg", even when it fails; a failure adds "err 6" after it.
  link->SetPortParametres("19200;7;E;2");
  termios t = Settings();
  EXPECT_EQ(::cfgetospeed(&t), B19200);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(link->Port().DataBits(), 7);  // a pseudo-terminal's driver keeps eight bits and no parity
  EXPECT_EQ(link->Port().GetParity(), Parity::Even);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});

  link->SetPortParametres("38400;8;X;1");
  EXPECT_EQ(::cfgetospeed(&(t = Settings())), B38400);
  EXPECT_EQ(link->Port().GetParity(), Parity::None) << "an unknown parity text is none, and no error";
  EXPECT_EQ(rec.Take(), Lines{"cfg"});

  // The fields are applied in order until one fails. Here the baud rate 57600 is set, the data
  // bits "x" fail, and the stop bits keep the 1 set by the previous string, so CSTOPB is clear.
  link->SetPortParametres("57600;x;E;2");
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "err 6 Parametres error"}));
  EXPECT_EQ(::cfgetospeed(&(t = Settings())), B57600) << "the baud rate before the failing field stays";
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_EQ(link->PortParametres(), "57600;x;E;2") << "stored as given";

  // The core's separator also splits parameter strings. With ',' set, the ';' string is one field
  // and fails, and the ',' string is applied.
  link->Core().SetSeparator(',');
  link->SetPortParametres("9600;8;pNone;1");
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "err 6 Parametres error"}));
  link->SetPortParametres("9600,8,pNone,1");
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(::cfgetospeed(&(t = Settings())), B9600);
}

TEST_F(Link, ModesOpenAndCloseThePort) {
  // These modes are set the way a host sets them, so they raise no change event.
  link->SetMode(LinkMode::Disabled);
  EXPECT_FALSE(link->PortOpen());
  link->SetMode(LinkMode::Normal);
  EXPECT_TRUE(link->PortOpen());
  link->SetMode(LinkMode::Simulator);
  EXPECT_TRUE(link->PortOpen()) << "the simulator keeps the line open";
  EXPECT_TRUE(rec.events.empty()) << "a mode set by the host gives no change signal";
  EXPECT_EQ(PortLink::ModeOf(7), LinkMode::Normal);

  // In Simulator mode frames are shown, never raised, and Send writes nothing.
  Send("\x02" "A\x03");
  EXPECT_TRUE(rec.events.empty());
  // In Simulator mode a received frame is only logged, as direction "<-" with its text and without
  // STX and ETX; nothing is raised.
  EXPECT_EQ(rec.log.back(), "1|<-|A");
  ASSERT_TRUE(link->Core().Send(u"B").ok);
  EXPECT_EQ(rec.log.back(), "1|->|B");
  link->SetMode(LinkMode::Normal);
  ASSERT_TRUE(link->Core().Send(u"C").ok);
  // The first bytes on the line are C's frame, which proves that B never reached the line.
  EXPECT_EQ(Receive(3), "\x02" "C\x03") << "only what was sent in Normal mode";
}

TEST_F(Link, PortNumbersBeforeAndAfterInitialisation) {
  PtyLine four;
  registry.Map(4, four.Device());
  // These bytes stay on the old line. Only Q's frame on port 4 reaches the core, so switching
  // ports leaves earlier bytes unread.
  line.Write("left unread");
  link->SetPortNo(4);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(link->PortNo(), 4);
  EXPECT_TRUE(link->PortOpen());
  EXPECT_EQ(link->Port().Device(), four.Device());
  Send("\x02" "Q\x03", &four);
  EXPECT_EQ(rec.Take(), (Lines{"start", "cmd Q", "end"}));

  // An unmapped port number falls back to a default device one lower: port 9 opens /dev/ttyS8,
  // which fails. The number is still stored, and "err 3" is raised.
  link->SetPortNo(9);
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "err 3 Invalid port number, port 9"}));
  EXPECT_EQ(rec.log.back(), "0|Error|/dev/ttyS8: cannot open: No such file or directory");
  EXPECT_FALSE(link->PortOpen());
  EXPECT_EQ(link->PortNo(), 9);
  // Port 0 means that no port is chosen and raises "err 4".
  link->SetPortNo(0);
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "err 4 No port selected"}));

  // A link that is not initialised raises "cfg" but keeps port number 0, and it does not open even
  // when an open is wanted.
  PortLink fresh(rec, rec);
  fresh.SetPortNo(3);
  EXPECT_EQ(rec.Take(), Lines{"cfg"});
  EXPECT_EQ(fresh.PortNo(), 0) << "not taken before the configuration is applied";
  fresh.SetPortOpenWanted(true);
  EXPECT_FALSE(fresh.PortOpen()) << "never opened before initialisation";
}

TEST_F(Link, ASecondControlOnTheSameLineIsTurnedAway) {
  // The second link is initialised so that it tries the port at once, while the fixture's link
  // still holds port 3.
  PortLink second(rec, rec);
  second.SetInitialised();
  second.SetPortNo(3);
  EXPECT_EQ(rec.Take(), (Lines{"cfg", "err 1 Port already open, port 3"}));
  EXPECT_FALSE(second.PortOpen());
  // Once the fixture's link has closed the port, the second link's next mode change opens it.
  link->SetMode(LinkMode::Disabled);
  second.SetMode(LinkMode::Normal);
  EXPECT_TRUE(second.PortOpen()) << "the next mode change tries again";
}

TEST_F(Link, TheSimulator) {
  // With protocol 1, Simulate(text, false) treats the text as received. Without STX and ETX it
  // raises only the cmd and val events. Protocol 5 adds "start" but no "end", since there is no
  // CR.
  ASSERT_TRUE(link->Simulate("Cmd;a=1", false).ok);
  EXPECT_EQ(rec.Take(), (Lines{"cmd Cmd", "val a 1"})) << "no STX and no ETX: no packet events";
  link->Core().SetProtocol(5);
  link->Simulate("Cmd;a=1", false);
  EXPECT_EQ(rec.Take(), (Lines{"start", "cmd Cmd", "val a 1"})) << "an empty start string is always there";
  link->Core().SetProtocol(1);
  link->Simulate("\x02" "X\x03", false);
  EXPECT_EQ(rec.Take(), (Lines{"start", "cmd X", "end"}));

  link->SetMode(LinkMode::Simulator);
  rec.log.clear();
  link->Simulate("Cmd;a=1", false);
  EXPECT_TRUE(rec.events.empty());
  // In Simulator mode each separated field is logged as its own line instead of being raised.
  EXPECT_EQ(rec.log, (Lines{"1|<-|Cmd", "1|<-|a=1"}));

  link->SetMode(LinkMode::Normal);
  // Passing true sends the text through the host's Send path, so it reaches the line framed by the
  // current protocol.
  link->Simulate("Go;n=2", true);
  EXPECT_EQ(Receive(8), "\x02" "Go;n=2\x03") << "from the application: the host's Send";
  // Empty texts do nothing in either direction.
  link->Simulate("", true);
  link->Simulate("", false);
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(Link, TheFarSideClosingMidFrameIsReportedOnceAndTheLineComesBack) {
  // The timeout is set shorter than the 1.5-second wait below, so any timer still running after
  // the close would show up as an event.
  link->Core().SetTimeoutSeconds(1);
  int portStates = 0;
  link->onPortState = [&] { ++portStates; };
  Send("\x02" "Cmd;a=");
  line.CloseFarSide();
  ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
  EXPECT_EQ(rec.Take(), Lines{"err 0 COM port error"});
  EXPECT_FALSE(link->PortOpen());
  EXPECT_EQ(portStates, 1) << "the indicator hears of it";
  // Closing the line discards the half frame, so no late timeout or "end" can come from it.
  EXPECT_EQ(link->Core().ReceiveBuffer(), "") << "the half frame went with the line";
  // Longer than the timeout: a line that is gone neither times out nor spins.
  WaitFor([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_TRUE(rec.events.empty()) << ::testing::PrintToString(rec.events);
  EXPECT_EQ(link->Port().Descriptor(), -1);

  // Sending on a closed port still returns ok; the failure arrives as an "err 2" event.
  ASSERT_TRUE(link->Core().Send(u"x").ok);
  EXPECT_EQ(rec.Take(), Lines{"err 2 Port not open, port 3"});

  PtyLine back;
  registry.Map(3, back.Device());
  // After the mapping points to a new pty, a mode change reopens port 3 on it.
  link->SetMode(LinkMode::Normal);
  ASSERT_TRUE(link->PortOpen());
  Send("\x02" "Cmd;a=1\x03", &back);
  EXPECT_EQ(rec.Take(), (Lines{"start", "cmd Cmd", "val a 1", "end"}));
}

TEST_F(Link, AFullOutputBufferIsReportedAndThePortReopened) {
  // The far side stops reading; a long command at a time fills the kernel's buffer and then ours.
  std::u16string text(1000, u'x');
  int sent = 0;
  // The loop stops at 200 sends, each of 1000 characters plus framing, so a port that never
  // overflows fails the test instead of hanging.
  while (rec.events.empty() && sent < 200) {
    ASSERT_TRUE(link->Core().Send(text).ok);
    ++sent;
  }
  EXPECT_EQ(rec.Take(), Lines{"err 0 Output buffer too small"});
  EXPECT_TRUE(link->PortOpen()) << "closed and opened again";
  EXPECT_EQ(link->Port().OutBufferUsed(), 0u) << "what waited went with the close";
  // Throws away everything the far side has queued, so that Receive sees only the frame sent after
  // the reopen.
  line.Take();
  ASSERT_TRUE(link->Core().Send(u"after").ok);
  EXPECT_EQ(Receive(7), "\x02" "after\x03");
}

// A line that cannot send (held by XOFF) keeps its bytes in the driver; a pseudo-terminal's driver
// never holds any, so the port is told a count that never falls, and its pauses are counted.
TEST_F(Link, ClosingALineThatCannotSendWaitsAtMostHalfASecondAndDropsTheRest) {
  std::chrono::milliseconds paused{0};
  // The first function reports the driver's pending bytes (always 4000 here). The second receives
  // each pause the close takes, and the test adds them up.
  link->Port().SetDriverProbeForTesting({[] { return 4000; }, [&](std::chrono::milliseconds t) { paused += t; }});
  ASSERT_TRUE(link->Port().SetBaud(1200));  // 4000 bytes at 1200 baud: the driver would wait 67 s
  link->SetMode(LinkMode::Disabled);
  EXPECT_FALSE(link->PortOpen());
  // The pauses add up to exactly the limit, after which the rest is dropped and logged.
  EXPECT_EQ(paused, ComPort::kCloseDrainLimit);
  EXPECT_EQ(link->Port().DroppedAtClose(), 4000u);
  EXPECT_EQ(rec.log.back(), "0|Error|Closing dropped 4000 bytes the line had not sent within 500 ms (is the line held by flow control?)");

  // A line that drains in time: nothing is dropped and nothing is said.
  link->SetMode(LinkMode::Normal);
  int left = 3;
  paused = std::chrono::milliseconds(0);
  // Each pause lowers the pending count by one. The 3 ms total shows three 1 ms pauses before the
  // count reached zero.
  link->Port().SetDriverProbeForTesting({[&] { return left; }, [&](std::chrono::milliseconds t) { paused += t, --left; }});
  // The log size is kept so the test can show that a close which drains in time adds no log line.
  const std::size_t lines = rec.log.size();
  link->SetMode(LinkMode::Disabled);
  EXPECT_EQ(paused, std::chrono::milliseconds(3));
  EXPECT_EQ(link->Port().DroppedAtClose(), 0u);
  EXPECT_EQ(rec.log.size(), lines);
}

TEST(CloseDrainWait, IsTheDriversWaitUpToHalfASecond) {
  using std::chrono::milliseconds;
  struct Case {
    std::size_t pending;
    int32_t baud;
    milliseconds wait;
  };
  // Zero pending bytes means no wait, and larger counts or slower lines are capped at 500 ms.
  // SIZE_MAX at 50 baud still gives 500 ms rather than a short or wrapped wait.
  for (const Case& c : {Case{0, 9600, milliseconds(0)}, Case{1, 9600, milliseconds(102)},
                        Case{192, 9600, milliseconds(500)}, Case{4096, 9600, milliseconds(500)},
                        Case{4096, 1200, milliseconds(500)}, Case{64000, 4000000, milliseconds(420)},
                        Case{SIZE_MAX, 50, milliseconds(500)}})
    EXPECT_EQ(ComPort::CloseDrainWait(c.pending, c.baud), c.wait) << c.pending << " bytes at " << c.baud;
}

TEST_F(Link, ShutdownGivesTheLineItsTimeThenCloses) {
  ASSERT_TRUE(link->Core().Send(u"last words").ok);
  // The 50 ms give the queued frame time to reach the line before the close. The far side still
  // reads it after the port is closed.
  link->Shutdown(std::chrono::milliseconds(50));
  EXPECT_FALSE(link->PortOpen());
  EXPECT_EQ(Receive(12), "\x02" "last words\x03");
}

// Parameter strings against a port that records what it is told.
struct Settings : IPortSettings {
  // Records each setting as it is applied, in order. The test compares it to see where applying
  // stopped.
  Lines set;
  bool refuseStop = false;
  // The comma operator records the call first and then returns whether the value is accepted: a
  // standard baud rate, 5 to 8 data bits, 1 or 2 stop bits, and any parity.
  bool SetBaud(int32_t b) override { return set.push_back("baud " + std::to_string(b)), ComPort::IsStandardBaud(b); }
  bool SetDataBits(int b) override { return set.push_back("bits " + std::to_string(b)), b >= 5 && b <= 8; }
  bool SetParity(Parity p) override { return set.push_back("parity " + std::to_string(static_cast<int>(p))), true; }
  bool SetStopBits(int b) override { return set.push_back("stop " + std::to_string(b)), b == 1 || b == 2; }
};

struct ParamCase {
  const char* text;
  char separator;
  bool ok;
  Lines set;
};

class Parametres : public ::testing::TestWithParam<ParamCase> {};

TEST_P(Parametres, ApplyFieldByFieldUntilOneFails) {
  Settings port;
  // ApplyParametres returns false at the first refused or missing field, and no field after it is
  // applied.
  EXPECT_EQ(ApplyParametres(GetParam().text, GetParam().separator, port), GetParam().ok);
  EXPECT_EQ(port.set, GetParam().set);
}

// Notable rows: 14400 is not a standard rate, so nothing after the baud is applied. With the wrong
// separator the whole text is one field and no setter is called. A missing stop field fails. An
// empty parity field is None. Spaces around the baud rate are accepted and a fifth field is
// ignored. Mark parity is 3, and a stop value of 3 is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, Parametres,
    ::testing::Values(
        ParamCase{"9600;8;pNone;1", ';', true, {"baud 9600", "bits 8", "parity 0", "stop 1"}},
        ParamCase{"19200;7;E;2", ';', true, {"baud 19200", "bits 7", "parity 2", "stop 2"}},
        ParamCase{"19200;7;X;2", ';', true, {"baud 19200", "bits 7", "parity 0", "stop 2"}},
        ParamCase{"19200;x;E;2", ';', false, {"baud 19200"}},
        ParamCase{"14400;8;N;1", ';', false, {"baud 14400"}},
        ParamCase{"9600;8;pNone;1", ',', false, {}},
        ParamCase{"9600,8,pNone,1", ',', true, {"baud 9600", "bits 8", "parity 0", "stop 1"}},
        ParamCase{"9600;8;N", ';', false, {"baud 9600", "bits 8", "parity 0"}},
        ParamCase{"9600;8", ';', false, {"baud 9600", "bits 8"}},
        ParamCase{"", ';', false, {}},
        ParamCase{"9600;8;;1", ';', true, {"baud 9600", "bits 8", "parity 0", "stop 1"}},
        ParamCase{" 9600 ;8;Odd;1;surplus", ';', true, {"baud 9600", "bits 8", "parity 1", "stop 1"}},
        ParamCase{"9600;8;M;3", ';', false, {"baud 9600", "bits 8", "parity 3", "stop 3"}}));

TEST(Parity, TextsAreExactAndCaseSensitive) {
  // Only these exact spellings name a parity. Other casings, an empty text and trailing spaces all
  // give None.
  const std::pair<const char*, Parity> names[] = {
      {"None", Parity::None},   {"n", Parity::None},     {"N", Parity::None},     {"pNone", Parity::None},
      {"Odd", Parity::Odd},     {"o", Parity::Odd},      {"O", Parity::Odd},      {"pOdd", Parity::Odd},
      {"Even", Parity::Even},   {"e", Parity::Even},     {"E", Parity::Even},     {"pEven", Parity::Even},
      {"Mark", Parity::Mark},   {"m", Parity::Mark},     {"M", Parity::Mark},     {"pMark", Parity::Mark},
      {"Space", Parity::Space}, {"s", Parity::Space},    {"S", Parity::Space},    {"pSpace", Parity::Space},
      {"even", Parity::None},   {"ODD", Parity::None},   {"", Parity::None},      {"pEven ", Parity::None}};
  for (auto [text, parity] : names) EXPECT_EQ(ParityOf(text), parity) << text;
  // The default string uses whichever separator it is given.
  EXPECT_EQ(DefaultParametres(','), "9600,8,pNone,1");
}

}  // namespace
