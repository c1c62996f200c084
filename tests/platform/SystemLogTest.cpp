// The system log stand-in: RFC 5424 messages, the local socket and UDP (on loopback only), and the
// registration's steps in a registry file.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "../common/SyslogReceiver.h"
#include "platform/registry/Registry.h"
#include "platform/syslog/SystemLog.h"

using namespace qor::platform;
using qor::test::SyslogReceiver;
namespace fs = std::filesystem;

namespace {

const SyslogOrigin kOrigin{"2004-12-07T14:03:05.000+01:00", "plant7", 4242};

struct FormatCase {
  const char* label;
  SystemLogEvent event;
  const char* message;  // nullptr: not a message at all
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }
};

class Rfc5424 : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Rfc5424, IsOneMessage) {
  const auto m = FormatRfc5424(GetParam().event, kOrigin);
  if (!GetParam().message) {
    EXPECT_FALSE(m.has_value());
    return;
  }
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Events, Rfc5424,
    ::testing::Values(
        FormatCase{"ErrorIsSeverity3",
                   {"ChronicleNTX", kSystemLogError, 0xE0000003, 1, "bob", "Pump:Overpressure"},
                   "<11>1 2004-12-07T14:03:05.000+01:00 plant7 ChronicleNTX 4242 E0000003 [qor@32473 category=\"1\" "
                   "user=\"bob\"] \xEF\xBB\xBFPump:Overpressure"},
        FormatCase{"WarningIsSeverity4",
                   {"ChronicleNTX", kSystemLogWarning, 0xA0000002, 1, "bob", "x"},
                   "<12>1 2004-12-07T14:03:05.000+01:00 plant7 ChronicleNTX 4242 A0000002 [qor@32473 category=\"1\" "
                   "user=\"bob\"] \xEF\xBB\xBFx"},
        FormatCase{"InformationIsSeverity6WithoutUser",
                   {"App", kSystemLogInformation, 0x60000001, 2, "", "i"},
                   "<14>1 2004-12-07T14:03:05.000+01:00 plant7 App 4242 60000001 [qor@32473 category=\"2\"] "
                   "\xEF\xBB\xBFi"},
        FormatCase{"OtherTypesAreRefused", {"App", 3, 0, 1, "", "x"}, nullptr},
        FormatCase{"HeaderFieldsKeepToPrintableAscii",
                   {"My App\xE6\t" "0123456789012345678901234567890123456789012345678901", kSystemLogError, 3, 1, "", ""},
                   "<11>1 2004-12-07T14:03:05.000+01:00 plant7 My_App__0123456789012345678901234567890123456789 4242 "
                   "00000003 [qor@32473 category=\"1\"] \xEF\xBB\xBF"},
        FormatCase{"EmptySourceIsNil",
                   {"", kSystemLogWarning, 0xA0000002, 1, "", "x"},
                   "<12>1 2004-12-07T14:03:05.000+01:00 plant7 - 4242 A0000002 [qor@32473 category=\"1\"] "
                   "\xEF\xBB\xBFx"},
        FormatCase{"ParamValuesEscapedTextAsUtf8",
                   {"A", kSystemLogError, 0xE0000003, 1, "a\"b\\c]d", "Troms\xF8 \x80"},
                   "<11>1 2004-12-07T14:03:05.000+01:00 plant7 A 4242 E0000003 [qor@32473 category=\"1\" "
                   "user=\"a\\\"b\\\\c\\]d\"] \xEF\xBB\xBFTroms\xC3\xB8 \xE2\x82\xAC"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(SystemLog, TypesGiveSeveritiesAndIdentifiers) {
  EXPECT_EQ(EventIdentifier(kSystemLogError, 3), 0xE0000003u);
  EXPECT_EQ(EventIdentifier(kSystemLogWarning, 2), 0xA0000002u);
  EXPECT_EQ(EventIdentifier(kSystemLogInformation, 7), 0x60000007u);
  EXPECT_FALSE(EventIdentifier(8, 1));
  EXPECT_FALSE(SyslogSeverity(0));
}

TEST(SystemLog, TimestampsCarryMillisecondsAndTheOffset) {
  // 2004-12-07 13:03:05.123 UTC
  const int64_t ms = int64_t{1102424585} * 1000 + 123;
  EXPECT_EQ(Rfc5424Timestamp(ms, 3600), "2004-12-07T14:03:05.123+01:00");
  EXPECT_EQ(Rfc5424Timestamp(ms, -5 * 3600 - 1800), "2004-12-07T07:33:05.123-05:30");
  EXPECT_EQ(Rfc5424Timestamp(ms, 0), "2004-12-07T13:03:05.123+00:00");
}

class Sockets : public ::testing::Test {
 protected:
  std::string dir = [] {
    std::string d = ::testing::TempDir() + "syslog-" + std::to_string(::getpid());
    fs::create_directories(d);
    return d;
  }();
  ~Sockets() override { fs::remove_all(dir); }
  SystemLogEvent event{"ChronicleNTX", kSystemLogError, 0xE0000003, 1, "bob", "Pump:Overpressure"};
};

TEST_F(Sockets, AnEventReachesTheLocalSocketAsOneDatagram) {
  SyslogReceiver receiver(dir);
  ASSERT_TRUE(receiver.Bound());
  EXPECT_EQ(SystemLog::LocalSocketPath(), receiver.Path());
  SystemLog log;
  ASSERT_TRUE(log.Report("", event));
  ASSERT_TRUE(log.Report("", event)) << "the socket stays usable";
  const auto m = receiver.Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->rfind("<11>1 ", 0), 0u) << *m;
  EXPECT_NE(m->find(" ChronicleNTX " + std::to_string(::getpid()) + " E0000003 [qor@32473 category=\"1\" user=\""),
            std::string::npos)
      << *m;
  EXPECT_EQ(m->substr(m->size() - 17), "Pump:Overpressure");
  EXPECT_TRUE(receiver.Next().has_value());
}

TEST_F(Sockets, AMissingOrFullSocketDropsTheEventWithoutWaiting) {
  {
    SyslogReceiver receiver(dir);
  }
  ::setenv("QOR_SYSLOG_SOCKET", (dir + "/gone.sock").c_str(), 1);
  SystemLog log;
  EXPECT_FALSE(log.Report("", event));
  ::unsetenv("QOR_SYSLOG_SOCKET");

  SyslogReceiver full(dir);
  int sent = 0, refused = 0;
  for (int i = 0; i < 100000 && refused < 3; ++i) (log.Report("", event) ? sent : refused)++;
  EXPECT_GT(sent, 0);
  EXPECT_EQ(refused, 3) << "a socket nobody reads fills up; the sender goes on without blocking";
  full.Drain();
  EXPECT_TRUE(log.Report("", event)) << "once read, the socket takes events again";
}

TEST_F(Sockets, AMachineNameSendsOverUdp) {
  SyslogReceiver receiver(dir, SyslogReceiver::Kind::Udp);
  ASSERT_TRUE(receiver.Bound());
  SystemLog log(receiver.Port());
  for (const char* machine : {"127.0.0.1", "localhost"}) {
    ASSERT_TRUE(log.Report(machine, event)) << machine;
    const auto m = receiver.Next();
    ASSERT_TRUE(m.has_value()) << machine;
    EXPECT_EQ(m->rfind("<11>1 ", 0), 0u);
  }
}

// --- registration ------------------------------------------------------------------------------

const EventSourceEntries kEntries{"Application", "ChronicleNTX", "%SYSTEMROOT%\\SYSTEM32\\ChronicleXMsgFile.dll",
                                  "%SYSTEMROOT%\\SYSTEM32\\ChronicleXCatFile.dll", 4};

TEST_F(Sockets, RegisteringWritesTheSourcesKey) {
  qor::registry::Registry registry(dir + "/registry.reg");
  RegisterEventSource(registry, kEntries);
  RegisterEventSource(registry, kEntries);  // again, as every setter that registers does
  const auto data = registry.Read();
  const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application\\ChronicleNTX";
  using qor::registry::RegValue;
  EXPECT_EQ(data.GetValue(key, "EventMessageFile"), (RegValue{RegValue::ExpandText, kEntries.messageFile, 0}));
  EXPECT_EQ(data.GetValue(key, "CategoryMessageFile"), (RegValue{RegValue::ExpandText, kEntries.categoryFile, 0}));
  EXPECT_EQ(data.GetValue(key, "CategoryCount"), (RegValue{RegValue::Dword, {}, 4}));
  EXPECT_EQ(data.GetValue(key, "TypesSupported"), (RegValue{RegValue::Dword, {}, 7}));
}

TEST_F(Sockets, ARegistrationInTheMachinesFileServesUsersWhoMayNotWriteIt) {
  {
    qor::registry::Registry machine(dir + "/machine.reg");
    RegisterEventSource(machine, kEntries);
  }
  // The user's layer over the machine's: changes to HKEY_LOCAL_MACHINE would be refused.
  qor::registry::Registry layered(dir + "/user.reg", dir + "/machine.reg", qor::registry::Layer::User);
  EXPECT_NO_THROW(RegisterEventSource(layered, kEntries));
  EventSourceEntries moreCategories = kEntries;
  moreCategories.categoryCount = 6;
  EXPECT_THROW(RegisterEventSource(layered, moreCategories), ERegisterSourceError) << "a change is a write";
}

TEST_F(Sockets, AFailingStepSaysWhichAndWhere) {
  std::ofstream(dir + "/file") << "x";
  qor::registry::Registry blocked(dir + "/file/registry.reg");  // its folder is a file
  try {
    RegisterEventSource(blocked, kEntries);
    FAIL() << "registered";
  } catch (const ERegisterSourceError& e) {
    EXPECT_EQ(e.Code(), 9004);
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("9004 WriteEvents.RegisterEvntSource.RegisterEventSource Could not CREATE the key, ChronicleNTX, in "
                         "the registry under System\\CurrentControlSet\\Services\\EventLog\\Application.  The error was:  ",
                         0),
              0u)
        << text;
  }
  qor::registry::Registry registry(dir + "/registry.reg");
  EventSourceEntries broken = kEntries;
  broken.appName = "Chronicle\nNTX";
  EXPECT_THROW(RegisterEventSource(registry, broken), ERegisterSourceError);
  EXPECT_FALSE(fs::exists(dir + "/registry.reg")) << "nothing written";
}

}  // namespace
