// The serial port on real pseudo-terminal lines, the test playing the far side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <QCoreApplication>
#include <fstream>
#include <memory>

#include "../common/PtyLine.h"
#include "TestApplication.h"
#include "platform/serial/ComPort.h"

using qor::platform::ComPort;
using qor::platform::Parity;
using qor::testing::PtyLine;
using qor::testing::ScopedRegistry;
using qor::testing::WaitFor;
using OpenResult = ComPort::OpenResult;

namespace {

class Port : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qor::serial::test::EnsureApplication(); }
  Port() {
    registry.Map(3, line.Device());
    port.SetPortNumber(3);
    port.onCharsAvailable = [this](std::size_t) {
      char buf[ComPort::kInSize];
      received.append(buf, port.Read(buf, sizeof buf));
    };
  }
  termios Settings() {
    termios t{};
    EXPECT_EQ(::tcgetattr(port.Descriptor(), &t), 0);
    return t;
  }

  ScopedRegistry registry;
  PtyLine line;
  ComPort port;
  std::string received;
};

// Every byte but XON and XOFF, which the line keeps for its flow control.
std::string EveryByte() {
  std::string all;
  for (int c = 0; c < 256; ++c)
    if (c != 0x11 && c != 0x13) all += static_cast<char>(c);
  return all;
}

TEST_F(Port, CarriesEveryByteUnchangedBothWays) {
  ASSERT_EQ(port.Open(), OpenResult::Ok) << port.LastError();
  EXPECT_EQ(port.Device(), line.Device());
  const std::string all = EveryByte() + EveryByte();
  line.Write(all);
  ASSERT_TRUE(WaitFor([&] { return received.size() >= all.size(); }));
  EXPECT_EQ(received, all) << "no CR/NL translation, no echo, all eight bits";

  ASSERT_EQ(port.Write(all), ComPort::WriteResult::Ok);
  std::string far;
  ASSERT_TRUE(WaitFor([&] { return (far += line.Take()).size() >= all.size(); }));
  EXPECT_EQ(far, all);
}

// Open failures, each from a real device or the lack of one.
struct OpenCase {
  const char* label;
  std::function<std::string()> device;  // what port 5 is mapped to; null: not mapped
  int portNumber;
  OpenResult expected;
};

class OpenFailure : public Port, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailure, IsClassified) {
  const OpenCase& c = GetParam();
  if (c.device) registry.Map(5, c.device());
  ComPort other;
  other.SetPortNumber(c.portNumber);
  EXPECT_EQ(other.Open(), c.expected) << other.LastError();
  EXPECT_FALSE(other.IsOpen());
  EXPECT_FALSE(other.LastError().empty());
}

std::string LockedPtySlave() {
  // A pair whose slave was never unlocked: the device is there, its line is not.
  static int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  return ::ptsname(master);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, OpenFailure,
    ::testing::Values(
        OpenCase{"NoPortSelected", nullptr, 0, OpenResult::NoPortSelected},
        OpenCase{"MappedToNothing", [] { return std::string("/dev/qor-no-such-line"); }, 5,
                 OpenResult::BadPortNumber},
        OpenCase{"UnmappedNumberWithoutTtyS", nullptr, 250, OpenResult::BadPortNumber},
        OpenCase{"NotATerminal", [] { return std::string("/dev/null"); }, 5, OpenResult::BadPortNumber},
        OpenCase{"LineNotThere", LockedPtySlave, 5, OpenResult::NotOpen}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(Port, ASecondOpenerGetsAlreadyOpenUntilTheFirstCloses) {
  ASSERT_EQ(port.Open(), OpenResult::Ok);
  EXPECT_EQ(port.Open(), OpenResult::AlreadyOpen) << "the same port twice";
  ComPort other;
  other.SetPortNumber(3);
  EXPECT_EQ(other.Open(), OpenResult::AlreadyOpen) << "another port on the same line, root or not";
  port.Close();
  EXPECT_EQ(other.Open(), OpenResult::Ok) << other.LastError();
}

TEST_F(Port, LineSettingsReachTheTerminal) {
  EXPECT_FALSE(port.SetBaud(14400)) << "not a rate the line can take";
  EXPECT_FALSE(port.SetDataBits(9));
  EXPECT_FALSE(port.SetStopBits(3));
  ASSERT_TRUE(port.SetBaud(19200));
  ASSERT_TRUE(port.SetDataBits(7));
  ASSERT_TRUE(port.SetParity(Parity::Even));
  ASSERT_TRUE(port.SetStopBits(2));
  ASSERT_EQ(port.Open(), OpenResult::Ok) << port.LastError();
  // A pseudo-terminal's driver keeps eight bits and no parity, whatever it is told (it has no
  // wire); the rate, the stop bits and the flags it keeps as set.
  termios t = Settings();
  EXPECT_EQ(::cfgetospeed(&t), B19200);
  EXPECT_EQ(::cfgetispeed(&t), B19200);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(port.DataBits(), 7);
  EXPECT_EQ(port.GetParity(), Parity::Even);
  EXPECT_TRUE(t.c_cflag & CLOCAL) << "no waiting for carrier";
  EXPECT_FALSE(t.c_cflag & CRTSCTS) << "writes never wait for CTS";
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), tcflag_t{IXON | IXOFF});
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));

  // Changed while open: at once.
  for (Parity p : {Parity::None, Parity::Odd, Parity::Mark, Parity::Space}) {
    ASSERT_TRUE(port.SetParity(p)) << port.LastError();
    EXPECT_EQ(port.GetParity(), p);
  }
  ASSERT_TRUE(port.SetBaud(115200));
  ASSERT_TRUE(port.SetDataBits(8));
  ASSERT_TRUE(port.SetStopBits(1));
  t = Settings();
  EXPECT_EQ(::cfgetospeed(&t), B115200);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
}

TEST_F(Port, AFullOutputBufferRefusesAWholeWriteAndDrainsInOrder) {
  ASSERT_EQ(port.Open(), OpenResult::Ok);
  // The far side does not read: the kernel takes what it can, the rest waits in our buffer.
  std::string sent;
  std::string block(1000, '\0');
  int blocks = 0;
  while (true) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + (blocks + i) % 26);
    const ComPort::WriteResult r = port.Write(block);
    if (r == ComPort::WriteResult::BufferTooSmall) break;
    ASSERT_EQ(r, ComPort::WriteResult::Ok) << port.LastError();
    sent += block;
    ++blocks;
    ASSERT_LT(blocks, 1000) << "the output buffer never filled";
  }
  EXPECT_GT(port.OutBufferUsed(), ComPort::kOutSize - block.size());
  EXPECT_LE(port.OutBufferUsed(), ComPort::kOutSize);
  EXPECT_EQ(port.Write("x"), ComPort::WriteResult::Ok) << "a write that fits is taken";
  sent += "x";

  std::string far;
  ASSERT_TRUE(WaitFor([&] { return (far += line.Take()).size() >= sent.size(); }));
  EXPECT_EQ(far, sent);
  EXPECT_EQ(port.OutBufferUsed(), 0u);
}

TEST_F(Port, AFullInputBufferHoldsReceiveFlowAndLosesNothing) {
  std::size_t heldSeen = 0;
  bool reading = false;
  port.onCharsAvailable = [&](std::size_t count) {
    EXPECT_LE(count, ComPort::kInSize);
    if (port.ReceiveFlowHeld()) ++heldSeen;
    if (!reading) return;  // a slow taker
    char buf[ComPort::kInSize];
    received.append(buf, port.Read(buf, sizeof buf));
  };
  ASSERT_EQ(port.Open(), OpenResult::Ok);
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += std::to_string(i) + ",";
  // The far side writes as long as the line takes it; nobody takes from the port.
  std::string_view rest = sent;
  ASSERT_TRUE(WaitFor([&] {
    ssize_t n = ::write(line.Master(), rest.data(), std::min<std::size_t>(rest.size(), 512));
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    return port.CharsAvailable() == ComPort::kInSize;
  }));
  EXPECT_TRUE(port.ReceiveFlowHeld());
  EXPECT_GT(heldSeen, 0u);

  // Taking all but kBufferResume keeps the flow held; one more releases it.
  char buf[ComPort::kInSize];
  received.append(buf, port.Read(buf, ComPort::kInSize - ComPort::kBufferResume - 1));
  EXPECT_TRUE(port.ReceiveFlowHeld());
  received.append(buf, port.Read(buf, 1));
  EXPECT_FALSE(port.ReceiveFlowHeld());

  reading = true;
  received.append(buf, port.Read(buf, sizeof buf));
  ASSERT_TRUE(WaitFor([&] {
    if (!rest.empty()) {
      ssize_t n = ::write(line.Master(), rest.data(), std::min<std::size_t>(rest.size(), 512));
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return received.size() >= sent.size();
  }));
  EXPECT_EQ(received, sent);
}

TEST_F(Port, FlushDropsWhatWaits) {
  ASSERT_EQ(port.Open(), OpenResult::Ok);
  port.onCharsAvailable = nullptr;
  line.Write("stale");
  ASSERT_TRUE(WaitFor([&] { return port.CharsAvailable() == 5; }));
  port.FlushInBuffer();
  EXPECT_EQ(port.CharsAvailable(), 0u);
  port.onCharsAvailable = [&](std::size_t) {
    char buf[64];
    received.append(buf, port.Read(buf, sizeof buf));
  };
  line.Write("fresh");
  ASSERT_TRUE(WaitFor([&] { return received.size() >= 5; }));
  EXPECT_EQ(received, "fresh");
}

// What the far side sent while the port was closed (a control switched to Disabled, a router not yet
// started) is not delivered when the port opens: the line starts empty.
TEST_F(Port, OpensWithNothingFromBeforeItWasOpen) {
  line.Write("\x02" "sent while closed\x03");
  ASSERT_EQ(port.Open(), OpenResult::Ok) << port.LastError();
  line.Write("fresh");
  ASSERT_TRUE(WaitFor([&] { return received.size() >= 5; }));
  WaitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(received, "fresh");
  port.Close();
  line.Write("again while closed");
  ASSERT_EQ(port.Open(), OpenResult::Ok);
  received.clear();
  line.Write("new");
  ASSERT_TRUE(WaitFor([&] { return received.size() >= 3; }));
  WaitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(received, "new");
}

TEST_F(Port, ALineThatGoesAwayIsReportedOnceAndComesBack) {
  int gone = 0, notified = 0;
  std::string reason;
  port.onLineGone = [&](const std::string& why) {
    ++gone;
    reason = why;
    EXPECT_FALSE(port.IsOpen()) << "closed before it is reported";
  };
  port.onCharsAvailable = [&](std::size_t) {
    ++notified;
    char buf[64];
    received.append(buf, port.Read(buf, sizeof buf));
  };
  ASSERT_EQ(port.Open(), OpenResult::Ok);
  line.Write("\x02" "Cmd;a=");
  ASSERT_TRUE(WaitFor([&] { return received.size() == 7; }));
  const std::string device = line.Device();
  line.CloseFarSide();
  ASSERT_TRUE(WaitFor([&] { return gone > 0; }));
  const int notifiedBefore = notified;
  // Nothing is left to fire: a poll loop over a hung-up descriptor would run here for ever.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(notified, notifiedBefore);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Descriptor(), -1);
  EXPECT_NE(reason.find(device), std::string::npos) << reason;
  EXPECT_EQ(port.Write("x"), ComPort::WriteResult::Failed);

  // The line comes back under the same port number.
  PtyLine again;
  registry.Map(3, again.Device());
  ASSERT_EQ(port.Open(), OpenResult::Ok) << port.LastError();
  received.clear();
  again.Write("back");
  ASSERT_TRUE(WaitFor([&] { return received == "back"; }));
}

TEST(PortNumbers, MapThroughTheRegistryElseToTtyS) {
  ScopedRegistry registry;
  EXPECT_EQ(ComPort::DevicePath(0), "");
  EXPECT_EQ(ComPort::DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(ComPort::DevicePath(12), "/dev/ttyS11");
  registry.Map(12, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  EXPECT_EQ(ComPort::DevicePath(12), "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  EXPECT_EQ(ComPort::DevicePath(2), "/dev/ttyS1");
  EXPECT_EQ(ComPort::MappingKey(12), "HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM12");
}

TEST(PortNumbers, ADamagedRegistryFailsTheOpenWithItsReason) {
  qor::serial::test::EnsureApplication();
  ScopedRegistry registry;
  // A file that is no registry at all (a damaged line alone is skipped, and the rest counts).
  std::ofstream(registry.Path(), std::ios::trunc) << "[HKEY_LOCAL_MACHINE\\Hardware\n";
  ComPort port;
  port.SetPortNumber(1);
  EXPECT_EQ(port.Open(), OpenResult::Other);
  EXPECT_NE(port.LastError().find(registry.Path()), std::string::npos) << port.LastError();
}

}  // namespace
