/*
 * Tests SerialLinkCore on its own, with one Fakes object in all four roles it talks to: host sink,
 * log, port and timeout timer. Tests feed notifications through ReceiveCharacters and compare the
 * recorded host events and log lines, in order. They drive the timer by calling OnTimeout directly
 * and steer Send through the fake port's open flag and nextWrite. Each test gets a fresh core set
 * to ';' and protocol 1, so a test that needs another protocol or mode sets it first.
 */
#include <gtest/gtest.h>

#include "LinkRecorder.h"
#include "serial_link/SerialLinkCore.h"

using namespace qor::serial;
using Lines = std::vector<std::string>;

namespace {

// Records what the core does to the outside: host events, log lines, port writes, the timer.
struct Fakes : qor::serial::test::LinkRecorder, ILinkPort, ITimeoutTimer {
  // Holds one entry per write that returned Ok; Failed and BufferTooSmall writes leave it
  // untouched.
  Lines written;
  bool open = true, timerOn = false;
  int reopened = 0, timerEnables = 0, interval = 0;
  // Chooses what the next Write returns, so one test can go through every write outcome; only
  // Failed also fills the error text.
  WriteResult nextWrite = WriteResult::Ok;

  bool IsOpen() const override { return open; }
  // The fixed 3 is why error texts read "port 3", as in "Port not open, port 3".
  int PortNumber() const override { return 3; }
  WriteResult Write(std::string_view bytes, std::string& error) override {
    if (nextWrite == WriteResult::Failed) error = "device gone";
    if (nextWrite == WriteResult::Ok) written.emplace_back(bytes);
    return nextWrite;
  }
  void Reopen() override { ++reopened; }

  void SetInterval(int32_t ms) override { interval = ms; }
  // timerEnables counts each arming separately from timerOn, so a test can tell a running timer
  // from one that was restarted.
  void Enable() override { timerOn = true, ++timerEnables; }
  void Disable() override { timerOn = false; }
  bool IsEnabled() const override { return timerOn; }
};

class Core : public ::testing::Test {
 protected:
  // The same fake is passed in all four roles, so f.events, f.log, f.written and the timer fields
  // all show one core's effects.
  Core() : core(f, f, f, f) {
    core.SetSeparator(';');
    core.SetProtocol(1);
  }
  Fakes f;
  SerialLinkCore core;
};

// Receiving: chunks of one or more notifications and the host events they give, in order.
struct ReceiveCase {
  const char* label;
  int protocol;
  Lines chunks;
  Lines events;
};

class Receive : public Core, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Receive, RaisesEventsInOrder) {
  core.SetProtocol(GetParam().protocol);
  for (const std::string& chunk : GetParam().chunks) core.ReceiveCharacters(chunk);
  EXPECT_EQ(f.events, GetParam().events);
}

// The cases cover the five framings: 1 is STX..ETX; 2 adds a checksum; 3 needs SOH before STX to
// give a packet start; 4 ends only at ETX followed by CR; 5 ends at CR alone. A start counts only
// at the very beginning of a notification. Bytes before STX in the same chunk become part of the
// command, while a stray earlier chunk is dropped. Values split at the first '=' only, so "b=x=y"
// gives b the value "x=y".
INSTANTIATE_TEST_SUITE_P(
    Frames, Receive,
    ::testing::Values(
        ReceiveCase{"CommandAndValuesSplitAtFirstEquals", 1, {"\x02" "Cmd;a=1;b=x=y\x03"},
                    {"start", "cmd Cmd", "val a 1", "val b x=y", "end"}},
        ReceiveCase{"SplitAcrossNotifications", 1, {"\x02" "Cm", "d;a=", "1\x03"},
                    {"start", "cmd Cmd", "val a 1", "end"}},
        ReceiveCase{"ChecksumGood", 2, {"\x02" "abc;26\x03"}, {"start", "cmd abc", "end"}},
        ReceiveCase{"ChecksumWrong", 2, {"\x02" "abc;27\x03"}, {"err 8 Checksum error"}},
        ReceiveCase{"ChecksumShort", 2, {"\x02" "abc;2\x03"}, {"err 8 Checksum error"}},
        ReceiveCase{"ChecksumErrorThenCleanFrame", 2, {"\x02" "abc;27\x03\x02" "abc;26\x03"},
                    {"err 8 Checksum error", "start", "cmd abc", "end"}},
        ReceiveCase{"Protocol3WithoutSohHasNoPacketStart", 3, {"\x02" "A\x03"}, {"cmd A", "end"}},
        ReceiveCase{"Protocol3", 3, {"\x01\x02" "A\x03"}, {"start", "cmd A", "end"}},
        ReceiveCase{"Protocol4EtxAloneDoesNotEnd", 4, {"\x02" "A\x03", "B\x03\r"}, {"start", "cmd A\x03" "B", "end"}},
        ReceiveCase{"Protocol5", 5, {"A;B\r"}, {"start", "cmd A", "cmd B", "end"}},
        ReceiveCase{"Protocol5TwoFramesInOneNotification", 5, {"A\rB\r"}, {"start", "cmd A", "end", "start", "cmd B", "end"}},
        ReceiveCase{"QuotedSeparatorKeepsQuotes", 1, {"\x02text=\"a;b\"\x03"}, {"start", "val text \"a;b\"", "end"}},
        ReceiveCase{"AdjacentSeparators", 1, {"\x02" "A;;B\x03"}, {"start", "cmd A", "cmd B", "end"}},
        ReceiveCase{"BlanksAroundTrimmedInsideKept", 1, {"\x02  a b ;c\t\x03"}, {"start", "cmd a b ", "cmd c", "end"}},
        ReceiveCase{"GarbageBeforeStxInOneNotification", 1, {"xx\x02" "A\x03"}, {"cmd xx\x02" "A", "end"}},
        ReceiveCase{"GarbageInAnEarlierNotificationIsDiscarded", 1, {"xx", "\x02" "A\x03"},
                    {"start", "cmd A", "end"}},
        ReceiveCase{"SecondStartInANotificationIsNotRecognised", 1, {"\x02" "A\x03x\x02" "B\x03"},
                    {"start", "cmd A", "end", "cmd x\x02" "B", "end"}}),
    [](const auto& row) { return std::string(row.param.label); });

// The interval is the timeout in milliseconds: 2 seconds gives 2000. The timer is armed once, by
// the STX that opens the second notification.
TEST_F(Core, TimerArmedOnlyByARecognisedStartAndNotRestarted) {
  core.SetTimeoutSeconds(2);
  EXPECT_EQ(f.interval, 2000);
  core.ReceiveCharacters("x\x02");
  EXPECT_FALSE(f.timerOn) << "STX after other characters of the same notification is not a start";
  core.ReceiveCharacters("\x02" "abc");
  EXPECT_TRUE(f.timerOn);
  core.ReceiveCharacters("\x02" "more");
  EXPECT_EQ(f.timerEnables, 1) << "a running timer is not restarted";
  // Each OnTimeout reports error 7 while the partial frame stays buffered. A later ETX still
  // completes the frame, stops the timer and logs "Packet end" at level 2.
  core.OnTimeout();
  core.OnTimeout();
  EXPECT_EQ(f.events, (Lines{"err 7 Timeout", "err 7 Timeout"})) << "repeats until an end string arrives";
  EXPECT_EQ(core.ReceiveBuffer(), "\x02" "more") << "a timeout keeps the buffer";
  core.ReceiveCharacters("\x03");
  EXPECT_FALSE(f.timerOn);
  EXPECT_EQ(f.events.back(), "end");
  EXPECT_EQ(f.log.back(), "2|<-|Packet end");
}

// Protocol 5 has no start marker, so nothing arms the timer, even across two notifications.
TEST_F(Core, Protocol5NeverArmsTheTimer) {
  core.SetProtocol(5);
  core.ReceiveCharacters("abc");
  core.ReceiveCharacters("\r");
  EXPECT_EQ(f.timerEnables, 0);
}

// In cooked display each item gets its own level 1 line. Quotes are stripped for display, so the
// value reads a;b, while the host event keeps them. An empty item shows as an empty line. Raw
// display instead logs STX and ETX at level 2 around one line holding the whole frame.
TEST_F(Core, DisplayOfBothDirections) {
  core.ReceiveCharacters("\x02" "Cmd;text=\"a;b\";;x\x03");
  EXPECT_EQ(f.log, (Lines{"2|<-|Packet start", "1|<-|Cmd", "1|<-|text=a;b", "1|<-|", "1|<-|x", "2|<-|Packet end"}));
  f.log.clear();
  ASSERT_TRUE(core.SetRawData(true));
  core.ReceiveCharacters("\x02" "A B\x03");
  EXPECT_EQ(f.log, (Lines{"2|<-|<STX>", "1|<-|<STX>A B<ETX>", "2|<-|<ETX>"}));
  f.log.clear();
  core.Send(u"Go");
  EXPECT_EQ(f.log, (Lines{"1|->|<STX>Go<ETX>"}));

  f.log.clear();
  core.SetShowInMessages(false);
  core.ReceiveCharacters("\x02" "A\x03");
  EXPECT_EQ(f.log, Lines{}) << "no lines for a direction that is switched off, packet lines included";
  core.SetShowOutMessages(false);
  // With both directions off, SetRawData refuses and returns false, and the raw setting keeps its
  // last value.
  EXPECT_FALSE(core.SetRawData(false)) << "raw data changes only while one display switch is on";
  EXPECT_TRUE(core.RawData());
}

// A checksum frame is logged without its ";" and two digits: only the items "abc" and "x=1"
// appear.
TEST_F(Core, ChecksumDisplayDropsTheDigits) {
  core.SetProtocol(2);
  core.Send(u"abc;x=1");
  ASSERT_EQ(f.written.size(), 1u);
  EXPECT_EQ(f.written[0], "\x02" "abc;x=1;" + ChecksumDigits(ByteSum("abc;x=1")) + "\x03");
  EXPECT_EQ(f.log, (Lines{"1|->|abc", "1|->|x=1"}));
}

// Send reports ok in every case here except a Failed write. Simulator mode logs without writing,
// and Disabled does neither. A closed port raises error 2. BufferTooSmall raises error 0, reopens
// the port once and logs only the error. Failed passes the port's own error text back in the
// result.
TEST_F(Core, SendInEachModeAndPortState) {
  core.SetProtocol(2);
  EXPECT_TRUE(core.Send(u"abc").ok);
  EXPECT_EQ(f.written, (Lines{"\x02" "abc;26\x03"}));

  f.written.clear();
  core.SetMode(LinkMode::Simulator);
  EXPECT_TRUE(core.Send(u"abc").ok);
  EXPECT_TRUE(f.written.empty()) << "the simulator writes nothing to the line";
  EXPECT_EQ(f.log.back(), "1|->|abc");

  f.log.clear();
  core.SetMode(LinkMode::Disabled);
  EXPECT_TRUE(core.Send(u"abc").ok);
  EXPECT_TRUE(f.log.empty());

  core.SetMode(LinkMode::Normal);
  f.open = false;
  EXPECT_TRUE(core.Send(u"abc").ok);
  EXPECT_EQ(f.events, (Lines{"err 2 Port not open, port 3"}));
  EXPECT_EQ(f.log, (Lines{"-1|Error|Port not open, port 3"}));

  f.open = true;
  f.events.clear();
  f.log.clear();
  f.nextWrite = ILinkPort::WriteResult::BufferTooSmall;
  EXPECT_TRUE(core.Send(u"abc").ok);
  EXPECT_EQ(f.events, (Lines{"err 0 Output buffer too small"}));
  EXPECT_EQ(f.reopened, 1);
  EXPECT_EQ(f.log, (Lines{"-1|Error|Output buffer too small"})) << "the message is not displayed";

  f.nextWrite = ILinkPort::WriteResult::Failed;
  SendResult r = core.Send(u"abc");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "device gone");
}

// € becomes 0x80 and é becomes 0xE9 in the code page. The sum 0x169 keeps its low byte, which
// gives the digits "69".
TEST_F(Core, SendConvertsToTheCodePageAndSumsTheBytesSent) {
  core.SetProtocol(2);
  core.Send(u"\u20ac\u00e9");
  // 0x80 + 0xE9 = 0x169: the sum of the bytes on the line, so the receiving end agrees.
  ASSERT_EQ(f.written.size(), 1u);
  EXPECT_EQ(f.written[0], "\x02\x80\xe9;69\x03");
  EXPECT_TRUE(VerifyChecksum(f.written[0], ';'));
}

// Simulator mode logs the received item but keeps it from the host. Disabled mode drops the frame
// before any parsing, so a wrong checksum ("00") produces neither an event nor a log line.
TEST_F(Core, ModesGateReceivedFrames) {
  core.SetMode(LinkMode::Simulator);
  core.ReceiveCharacters("\x02" "A\x03");
  EXPECT_TRUE(f.events.empty()) << "nothing reaches the host in Simulator mode";
  EXPECT_EQ(f.log, (Lines{"1|<-|A"}));

  f.log.clear();
  core.SetMode(LinkMode::Disabled);
  core.SetProtocol(2);
  core.ReceiveCharacters("\x02" "A;00\x03");
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.log.empty()) << "nothing at all happens in Disabled mode, not even the checksum check";
}

// With f.host false, events, errors and the change signal reach no host, but the received item and
// the error still reach the log.
TEST_F(Core, WithoutAHostOnlyTheLogPaneHearsAnything) {
  f.host = false;
  core.ReceiveCharacters("\x02" "A\x03");
  core.ReportError(LinkError::Timeout, "Timeout");
  core.ConfigurationChanged();
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.log, (Lines{"1|<-|A", "-1|Error|Timeout"}));
}

// ChooseProtocol signals cfg and logs it only when the protocol really changes; 9 maps to 1, the
// current protocol, so it is silent. SetProtocol gives no signal, but it still resets Checksum
// from the protocol's flag, and 7 falls back to 1.
TEST_F(Core, ConfigurationChangeSignal) {
  core.ChooseProtocol(1);
  EXPECT_TRUE(f.events.empty()) << "choosing the current protocol changes nothing";
  core.ChooseProtocol(9);
  EXPECT_TRUE(f.events.empty()) << "9 is protocol 1";
  core.ChooseProtocol(2);
  EXPECT_EQ(f.events, (Lines{"cfg"}));
  EXPECT_EQ(f.log, (Lines{"2|Configuration change|Configuration change"}));
  EXPECT_TRUE(core.Checksum());
  core.SetProtocol(7);
  EXPECT_EQ(core.Protocol(), 1);
  EXPECT_FALSE(core.Checksum()) << "the protocol's flag replaces the checksum setting";
}

// A frame past the receive limit goes whole: none of its tail is dispatched when its end string
// comes, it is said once, and the line recovers at the next frame.
TEST_F(Core, AnOversizedFrameIsDroppedWholeAndReportedOnce) {
  // 40 chunks of 64 KiB make 2,621,440 bytes, more than twice the 1,048,576 limit. Even so the
  // frame is logged once at level 0 and reported once as dropped, and the tail with its ETX
  // produces no command.
  std::string chunk(64 * 1024, 'x');
  core.ReceiveCharacters("\x02" "Cmd;");
  for (int i = 0; i < 40; ++i) core.ReceiveCharacters(chunk);  // 2.5 MiB: past the limit twice
  EXPECT_LT(core.ReceiveBuffer().size(), SerialLinkCore::kMaxReceiveBuffer);
  core.ReceiveCharacters("tail;cam=1\x03");
  EXPECT_EQ(f.log, (Lines{"0|<-|Receive buffer full: a frame of more than 1048576 bytes without an end string "
                          "discarded whole"}));
  EXPECT_EQ(f.events, (Lines{"dropped 1048576"})) << "nothing of the frame, its tail included";
  core.ReceiveCharacters("\x02" "A\x03");
  EXPECT_EQ(f.events, (Lines{"dropped 1048576", "start", "cmd A", "end"})) << "the next frame is served";
}

// A host that answers from inside its packet-end handler, as a router does.
TEST_F(Core, HostMaySendFromInsideAnEvent) {
  // Answering sends an ack from inside OnPacketEnd, as a router does. Two frames arrive in one
  // notification, and each one gets its own ack.
  struct Answering : Fakes {
    SerialLinkCore* core = nullptr;
    void OnPacketEnd() override {
      Fakes::OnPacketEnd();
      core->Send(u"ack");
    }
  } host;
  SerialLinkCore c(host, host, host, host);
  host.core = &c;
  c.SetSeparator(';');
  c.SetProtocol(1);
  c.ReceiveCharacters("\x02" "A\x03\x02" "B\x03");
  // The second STX is not recognised as a start (no timer), but its frame still begins with it.
  EXPECT_EQ(host.events, (Lines{"start", "cmd A", "end", "start", "cmd B", "end"}));
  // The second STX came mid-notification, so it never armed the timer; the timer stays off after
  // both frames.
  EXPECT_FALSE(host.timerOn);
  EXPECT_EQ(host.written, (Lines{"\x02" "ack\x03", "\x02" "ack\x03"}));
}

}  // namespace
