// The system log stand-in: RFC 5424 messages over UDP (on loopback only), the local form on a
// named socket and on /dev/log, the journal's native protocol on a journal socket of the test's own
// in a private mount namespace, long messages cut, and the registration's steps in a registry file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "../common/SyslogReceiver.h"
#include "platform/registry/Registry.h"
#include "platform/syslog/SystemLog.h"

using namespace qor::platform;
using qor::test::SyslogReceiver;
namespace fs = std::filesystem;

namespace {

// The fixed time, host, process number and local-form time that every expected message below is
// built from.
const SyslogOrigin kOrigin{"2004-12-07T14:03:05.000+01:00", "plant7", 4242, "Dec  7 14:03:05"};

// One formatting case. The event fields are, in order: source, type, identifier, category, user
// and text.
struct FormatCase {
  const char* label;
  SystemLogEvent event;
  const char* message;  // nullptr: not a message at all
  // Lets gtest print the label for a failing case instead of dumping the struct's bytes.
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }
};

// Each case's expected output ties the type to the PRI value as facility*8+severity, with facility
// 1. Error gives 1*8+3 = 11, warning gives 12, and information gives 14.
class Rfc5424 : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Rfc5424, IsOneMessage) {
  const auto m = FormatRfc5424(GetParam().event, kOrigin);
  // A null expected message means the type is not one of the three supported, so no message may be
  // formatted.
  if (!GetParam().message) {
    EXPECT_FALSE(m.has_value());
    return;
  }
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, GetParam().message);
}

// Cases beyond the plain ones. Type 3 is refused. In the header field, a space, a non-ASCII byte
// and a tab each become '_', and the name is cut to 48 characters (8 + 40 digits). An empty source
// becomes the nil value "-". In a parameter value, '"', '\\' and ']' are escaped with a backslash.
// An empty user drops the user parameter. The identifier prints as eight zero-padded hex digits.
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

// The local form, as rsyslog and journald read /dev/log: priority, time, the source as the tag with
// the process, then the event's identifier where a reader sees it.
struct LocalCase {
  const char* label;
  SystemLogEvent event;
  // As in FormatCase, nullptr means the type must be refused.
  const char* message;
};

class LocalSyslog : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalSyslog, IsOneLineDaemonsParse) {
  const auto m = FormatLocalSyslog(GetParam().event, kOrigin);
  if (!GetParam().message) {
    EXPECT_FALSE(m.has_value());
    return;
  }
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, GetParam().message);
}

// In the tag case, the space, ':', '[', ']' and the non-ASCII byte each become '_', giving
// "My_App__1__". The message's text is re-encoded as UTF-8 here as in the RFC 5424 form.
INSTANTIATE_TEST_SUITE_P(
    Events, LocalSyslog,
    ::testing::Values(
        LocalCase{"Alarm",
                  {"ChronicleNTX", kSystemLogError, 0xE0000003, 1, "bob", "Pump:Overpressure"},
                  "<11>Dec  7 14:03:05 ChronicleNTX[4242]: [E0000003 category=1 user=bob] Pump:Overpressure"},
        LocalCase{"WarningWithoutUser",
                  {"Plant7", kSystemLogWarning, 0xA0000002, 1, "", "x"},
                  "<12>Dec  7 14:03:05 Plant7[4242]: [A0000002 category=1] x"},
        LocalCase{"TagKeepsToPrintableAsciiWithoutColonOrBrackets",
                  {"My App:[1]\xE6", kSystemLogInformation, 0x60000001, 2, "", "Troms\xF8"},
                  "<14>Dec  7 14:03:05 My_App__1__[4242]: [60000001 category=2] Troms\xC3\xB8"},
        LocalCase{"OtherTypesAreRefused", {"App", 3, 0, 1, "", "x"}, nullptr}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(SystemLog, LocalTimestampsAreEnglishWithAPaddedDay) {
  // The .999 is there to show that the local form drops milliseconds rather than rounding them.
  const int64_t ms = int64_t{1102424585} * 1000 + 999;  // 2004-12-07 13:03:05.999 UTC
  EXPECT_EQ(LocalSyslogTimestamp(ms, 3600), "Dec  7 14:03:05");
  // Thirty days later with no offset crosses the year end and still pads the single-digit day with
  // a space.
  EXPECT_EQ(LocalSyslogTimestamp(ms + int64_t{30} * 86400000, 0), "Jan  6 13:03:05");
  // Seven days earlier is Nov 30 13:03:05 UTC. An offset of -14 h moves it back across midnight to
  // Nov 29 23:03:05.
  EXPECT_EQ(LocalSyslogTimestamp(ms - int64_t{7} * 86400000, -14 * 3600), "Nov 29 23:03:05");
}

TEST(SystemLog, JournalFieldsNameTheSourceAndCarryOurOwn) {
  // The trailing byte arrives as UTF-8, while the line break stays inside MESSAGE. Severity 3
  // becomes PRIORITY and facility 1 becomes SYSLOG_FACILITY.
  const auto fields = JournalFields({"ChronicleNTX", kSystemLogError, 0xE0000003, 1, "bob", "Pump:Over\n\xF8"});
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, (std::vector<std::string>{"MESSAGE=Pump:Over\n\xC3\xB8", "PRIORITY=3", "SYSLOG_FACILITY=1",
                                               "SYSLOG_IDENTIFIER=ChronicleNTX", "QOR_EVENT_ID=E0000003",
                                               "QOR_CATEGORY=1", "QOR_USER=bob"}));
  // Type 5 is not a supported type, so no fields are produced.
  EXPECT_FALSE(JournalFields({"A", 5, 0, 1, "", "x"}).has_value());
}

TEST(SystemLog, LongMessagesAreCutBetweenCharactersWithAMarker) {
  EXPECT_EQ(FitDatagram("short", 20), "short");
  const std::string marker(kCutMarker);
  // A 30-byte text with a limit of 20 keeps 20 - marker.size() bytes and then the marker, so the
  // result is exactly 20 bytes.
  EXPECT_EQ(FitDatagram(std::string(30, 'a'), 20), std::string(20 - marker.size(), 'a') + marker);
  // "\xC3\xB8" is one character: a cut that would fall inside it falls before it.
  const std::string text = std::string(20 - marker.size() - 1, 'a') + "\xC3\xB8" + std::string(20, 'b');
  // The two-byte character would occupy bytes 20-m-1 and 20-m, where m is the marker's size. The
  // cut therefore falls one byte earlier, and the result is 19 bytes.
  EXPECT_EQ(FitDatagram(text, 20), std::string(20 - marker.size() - 1, 'a') + marker);
}

TEST(SystemLog, TypesGiveSeveritiesAndIdentifiers) {
  // The type sets the top hex digit (E, A or 6) and the number fills the rest.
  EXPECT_EQ(EventIdentifier(kSystemLogError, 3), 0xE0000003u);
  EXPECT_EQ(EventIdentifier(kSystemLogWarning, 2), 0xA0000002u);
  EXPECT_EQ(EventIdentifier(kSystemLogInformation, 7), 0x60000007u);
  // Type 8 has no identifier, and severity 0 has no syslog severity.
  EXPECT_FALSE(EventIdentifier(8, 1));
  EXPECT_FALSE(SyslogSeverity(0));
}

TEST(SystemLog, TimestampsCarryMillisecondsAndTheOffset) {
  // 2004-12-07 13:03:05.123 UTC
  const int64_t ms = int64_t{1102424585} * 1000 + 123;
  EXPECT_EQ(Rfc5424Timestamp(ms, 3600), "2004-12-07T14:03:05.123+01:00");
  // The offset is -19800 s, printed as -05:30. 13:03:05 minus 5:30 is 07:33:05.
  EXPECT_EQ(Rfc5424Timestamp(ms, -5 * 3600 - 1800), "2004-12-07T07:33:05.123-05:30");
  EXPECT_EQ(Rfc5424Timestamp(ms, 0), "2004-12-07T13:03:05.123+00:00");
}

class Sockets : public ::testing::Test {
 protected:
  // One folder per process under gtest's temporary directory, so parallel test processes do not
  // share socket paths. The destructor removes it.
  std::string dir = [] {
    std::string d = ::testing::TempDir() + "syslog-" + std::to_string(::getpid());
    fs::create_directories(d);
    return d;
  }();
  ~Sockets() override { fs::remove_all(dir); }
  SystemLogEvent event{"ChronicleNTX", kSystemLogError, 0xE0000003, 1, "bob", "Pump:Overpressure"};
};

TEST_F(Sockets, AnEventReachesTheNamedSocketInTheLocalForm) {
  SyslogReceiver receiver(dir);
  ASSERT_TRUE(receiver.Bound());
  EXPECT_EQ(SystemLog::LocalSocketPath(), receiver.Path());
  // An empty machine name selects the local route.
  EXPECT_EQ(SystemLog::RouteFor(""), SystemLogRoute::NamedSocket);
  SystemLog log;
  ASSERT_TRUE(log.Report("", event));
  ASSERT_TRUE(log.Report("", event)) << "the socket stays usable";
  const auto m = receiver.Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->rfind("<11>", 0), 0u) << *m;
  // Offset 19 skips "<11>" (4 bytes) and the 15-character local timestamp, whose value depends on
  // the current time.
  EXPECT_EQ(m->substr(19), " ChronicleNTX[" + std::to_string(::getpid()) +
                               "]: [E0000003 category=1 user=bob] Pump:Overpressure")
      << *m;
  // The second Report's datagram arrived as well.
  EXPECT_TRUE(receiver.Next().has_value());
}

// A 300 KB alarm reaches each receiver cut to what it surely takes, the marker at the end.
TEST_F(Sockets, AnOversizedAlarmArrivesCutNotDropped) {
  SystemLogEvent big = event;
  // Each byte becomes two in UTF-8, so the formatted message is about 600 KB. That is far past
  // either limit, and it forces a cut.
  big.text = "Pump:" + std::string(300 * 1024, '\xF8');  // two bytes each in UTF-8
  SyslogReceiver local(dir);
  SyslogReceiver udp(dir, SyslogReceiver::Kind::Udp);
  SystemLog log;
  ASSERT_TRUE(log.Report("", big));
  // A machine with an explicit port sends RFC 5424 over UDP to that receiver.
  ASSERT_TRUE(log.Report("127.0.0.1:" + std::to_string(udp.Port()), big));
  // Pairs each receiver's datagram with the limit its route must keep to.
  for (auto [m, most] : {std::pair{local.Next(), kLocalDatagramMost}, std::pair{udp.Next(), kUdpDatagramMost}}) {
    ASSERT_TRUE(m.has_value()) << most;
    EXPECT_LE(m->size(), most);
    // When the cut would split a two-byte character, the whole character is dropped, leaving one
    // byte below the limit.
    EXPECT_GE(m->size(), most - 1) << "cut at the limit, less at most the half of a character";
    EXPECT_EQ(m->substr(m->size() - kCutMarker.size()), kCutMarker);
    EXPECT_EQ(m->substr(m->size() - kCutMarker.size() - 2, 2), "\xC3\xB8") << "whole characters before the marker";
  }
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
  // Reports until the third refusal, with 100000 attempts as a backstop. The ternary picks which
  // counter to bump.
  for (int i = 0; i < 100000 && refused < 3; ++i) (log.Report("", event) ? sent : refused)++;
  EXPECT_GT(sent, 0);
  // Exactly three refusals shows the loop ended on refusals, not on the backstop, and that Report
  // kept returning.
  EXPECT_EQ(refused, 3) << "a socket nobody reads fills up; the sender goes on without blocking";
  full.Drain();
  EXPECT_TRUE(log.Report("", event)) << "once read, the socket takes events again";
}

TEST_F(Sockets, AMachineNameSendsRfc5424OverUdp) {
  SyslogReceiver receiver(dir, SyslogReceiver::Kind::Udp);
  ASSERT_TRUE(receiver.Bound());
  // The port given here is the default for machine names without one. otherPort has no default, so
  // it needs the explicit "host:port".
  SystemLog log(receiver.Port());
  SystemLog otherPort;
  const std::string withPort = "localhost:" + std::to_string(receiver.Port());
  // An address, a name resolved to loopback, and a name with its own port sent through a sender
  // with no default.
  for (auto [sender, machine] : {std::pair{&log, "127.0.0.1"}, std::pair{&log, "localhost"},
                                 std::pair{&otherPort, withPort.c_str()}}) {
    EXPECT_EQ(SystemLog::RouteFor(machine), SystemLogRoute::Udp);
    ASSERT_TRUE(sender->Report(machine, event)) << machine;
    const auto m = receiver.Next();
    ASSERT_TRUE(m.has_value()) << machine;
    EXPECT_EQ(m->rfind("<11>1 ", 0), 0u);
    EXPECT_NE(m->find(" ChronicleNTX " + std::to_string(::getpid()) + " E0000003 [qor@32473 category=\"1\" user=\"bob\"]"),
              std::string::npos)
        << *m;
  }
  // 70000 is above the largest UDP port, 65535.
  EXPECT_FALSE(otherPort.Report("localhost:70000", event)) << "no such port";
}

// --- the journal and /dev/log, in a mount namespace of the test's own --------------------------

// Runs `body` in a child process with mounts of its own (and, when not root, a user namespace to
// have them), where it may put sockets of its own where journald's and /dev/log would be. What
// `body` returns comes back; "skip: why" when the namespace cannot be had here.
std::string InPrivateMounts(const std::function<std::string()>& body) {
  // The child writes its result into this pipe. The parent reads it until end of file.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "skip: no pipe";
  // Taken before the child enters its own user namespace. Inside it, until the map is written,
  // these ids read as the overflow id.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const std::string result = [&]() -> std::string {
      auto write = [](const char* file, const std::string& text) {
        std::ofstream f(file);
        f << text;
        return static_cast<bool>(f.flush());
      };
      if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
          return std::string("skip: no user and mount namespace: ") + std::strerror(errno);
        // Linux requires setgroups to be "deny" before an unprivileged process may write gid_map.
        // Each map makes id 0 inside stand for the caller's single id outside.
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
          return "skip: the user namespace could not be mapped";
      } else if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("skip: no mount namespace: ") + std::strerror(errno);
      }
      // Recursive private propagation keeps the tmpfs mounts below from appearing in the parent's
      // mount namespace.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: mounts cannot be made private: ") + std::strerror(errno);
      // Fresh tmpfs over /run and /dev hide any real journald socket and /dev/log. The body can
      // then create its own at the same paths.
      for (const char* point : {"/run", "/dev"})
        if (::mount("tmpfs", point, "tmpfs", 0, "size=1m") != 0)
          return std::string("skip: no tmpfs over ") + point + ": " + std::strerror(errno);
      return body();
    }();
    // Writes until the whole result is out, since a pipe write may take only part of it. It stops
    // on an error.
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(out[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  // End of file arrives only once the child has exited and the parent has closed its own write
  // end, which it does just before this.
  std::string result;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

// A datagram socket bound at `path`, for the child; -1 when it cannot be.
int BindDatagram(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The address was zero-initialised and at most size-1 bytes are copied, so sun_path stays
  // NUL-terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

std::string ReceiveOne(int fd) {
  pollfd p{fd, POLLIN, 0};
  // Waits at most 2 s. It returns a marker text instead of blocking when nothing comes.
  if (::poll(&p, 1, 2000) <= 0) return "(nothing arrived)";
  // 65536 bytes holds any single datagram the journal test sends. A failed recv gives an empty
  // string.
  std::string buf(65536, '\0');
  const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buf;
}

// The journal's native datagram: "NAME=value\n", or for a value with a line break "NAME\n", its
// length as 64 bits little-endian, the value and "\n".
std::map<std::string, std::string> JournalEntry(std::string_view d) {
  std::map<std::string, std::string> fields;
  while (!d.empty()) {
    const std::size_t end = d.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view head = d.substr(0, end);
    d.remove_prefix(end + 1);
    // A "NAME=value" line is the text form. A line without '=' is a field name whose binary value
    // follows.
    if (const std::size_t eq = head.find('='); eq != std::string_view::npos) {
      fields[std::string(head.substr(0, eq))] = head.substr(eq + 1);
      continue;
    }
    uint64_t size = 0;
    // A truncated length ends parsing, keeping the fields read so far.
    if (d.size() < 8) break;
    std::memcpy(&size, d.data(), 8);
    d.remove_prefix(8);
    fields[std::string(head)] = d.substr(0, size);
    // Skips the value and its closing newline, clamped so a length larger than what is left cannot
    // overrun.
    d.remove_prefix(std::min<std::size_t>(d.size(), size + 1));
  }
  return fields;
}

TEST_F(Sockets, WhileJournaldRunsEventsGoToTheJournalElseToDevLog) {
  ::unsetenv("QOR_SYSLOG_SOCKET");
  SystemLogEvent twoLines = event;
  twoLines.text = "Pump:Over\npressure \xF8";
  // The child answers with what arrived: the route seen, then the datagram, for each of the two.
  const std::string result = InPrivateMounts([&]() -> std::string {
    std::string answer;
    // Frames each part as its decimal size, a newline and the bytes. A datagram holding newlines
    // can then be split apart again in the parent.
    auto put = [&](const std::string& part) { answer += std::to_string(part.size()) + "\n" + part; };
    // The tmpfs over /run starts empty, so the journal socket's folders must be made first.
    if (::mkdir("/run/systemd", 0755) != 0 || ::mkdir("/run/systemd/journal", 0755) != 0) return "fail: mkdir";
    // Binding the journal socket's path makes RouteFor("") choose the journal.
    const int journal = BindDatagram(SystemLog::kJournalSocket);
    if (journal < 0) return "fail: cannot bind the journal socket";
    SystemLog log;
    put(std::to_string(static_cast<int>(SystemLog::RouteFor(""))));
    put(log.Report("", twoLines) ? ReceiveOne(journal) : "(not sent)");
    // A journal socket that nobody reads any more refuses: the event goes to /dev/log at once,
    // in the local form. Without journald's socket at all, a sender that starts now does the same.
    ::close(journal);
    const int devlog = BindDatagram("/dev/log");
    if (devlog < 0) return "fail: cannot bind /dev/log";
    put(log.Report("", event) ? ReceiveOne(devlog) : "(not sent)");
    ::unlink(SystemLog::kJournalSocket);
    put(std::to_string(static_cast<int>(SystemLog::RouteFor(""))));
    SystemLog later;
    put(later.Report("", event) ? ReceiveOne(devlog) : "(not sent)");
    return answer;
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  ASSERT_NE(result.rfind("fail: ", 0), 0u) << result;
  std::vector<std::string> parts;
  // Undoes the framing from put: a size line, then that many bytes.
  for (std::string_view rest = result; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    ASSERT_NE(nl, std::string_view::npos) << result;
    const std::size_t size = std::stoul(std::string(rest.substr(0, nl)));
    parts.emplace_back(rest.substr(nl + 1, size));
    rest.remove_prefix(std::min(rest.size(), nl + 1 + size));
  }
  // The five parts, in order: route, journal datagram, first /dev/log datagram, route after
  // unlinking, and the new sender's /dev/log datagram.
  ASSERT_EQ(parts.size(), 5u) << result;
  EXPECT_EQ(parts[0], std::to_string(static_cast<int>(SystemLogRoute::Journal)));
  const auto fields = JournalEntry(parts[1]);
  // Falls back to the whole datagram so a failure shows what actually arrived.
  EXPECT_EQ(fields.count("SYSLOG_IDENTIFIER") ? fields.at("SYSLOG_IDENTIFIER") : parts[1], "ChronicleNTX");
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"MESSAGE", "Pump:Over\npressure \xC3\xB8"}, {"PRIORITY", "3"},
                                          {"SYSLOG_FACILITY", "1"}, {"QOR_EVENT_ID", "E0000003"},
                                          {"QOR_CATEGORY", "1"}, {"QOR_USER", "bob"}})
    EXPECT_EQ(fields.count(name) ? fields.at(name) : "(missing)", value) << name;
  EXPECT_EQ(fields.count("CODE_FILE"), 0u) << "where in our source the event was sent is nobody's business";
  EXPECT_EQ(parts[3], std::to_string(static_cast<int>(SystemLogRoute::DevLog)));
  // Both fallback datagrams must be in the local form.
  for (const std::string& local : {parts[2], parts[4]}) {
    EXPECT_EQ(local.rfind("<11>", 0), 0u) << local;
    EXPECT_NE(local.find(" ChronicleNTX["), std::string::npos) << local;
    EXPECT_NE(local.find("]: [E0000003 category=1 user=bob] Pump:Overpressure"), std::string::npos) << local;
  }
}

// --- registration ------------------------------------------------------------------------------

const EventSourceEntries kEntries{"Application", "ChronicleNTX", "%SYSTEMROOT%\\SYSTEM32\\ChronicleXMsgFile.dll",
                                  "%SYSTEMROOT%\\SYSTEM32\\ChronicleXCatFile.dll", 4};

TEST_F(Sockets, RegisteringWritesTheSourcesKey) {
  qor::registry::Registry registry(dir + "/registry.reg");
  RegisterEventSource(registry, kEntries);
  // Registering a second time with the same entries must leave the same values.
  RegisterEventSource(registry, kEntries);  // again, as every setter that registers does
  const auto data = registry.Read();
  const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application\\ChronicleNTX";
  using qor::registry::RegValue;
  // The paths contain %SYSTEMROOT%, so they are stored as expandable text.
  EXPECT_EQ(data.GetValue(key, "EventMessageFile"), (RegValue{RegValue::ExpandText, kEntries.messageFile, 0}));
  EXPECT_EQ(data.GetValue(key, "CategoryMessageFile"), (RegValue{RegValue::ExpandText, kEntries.categoryFile, 0}));
  EXPECT_EQ(data.GetValue(key, "CategoryCount"), (RegValue{RegValue::Dword, {}, 4}));
  // 7 is the error, warning and information type flags together, the three types the formatters
  // accept.
  EXPECT_EQ(data.GetValue(key, "TypesSupported"), (RegValue{RegValue::Dword, {}, 7}));
}

TEST_F(Sockets, ARegistrationInTheMachinesFileServesUsersWhoMayNotWriteIt) {
  {
    // The machine's file is written in its own scope, before the layered registry reads it.
    qor::registry::Registry machine(dir + "/machine.reg");
    RegisterEventSource(machine, kEntries);
  }
  // The user's layer over the machine's: changes to HKEY_LOCAL_MACHINE would be refused.
  qor::registry::Registry layered(dir + "/user.reg", dir + "/machine.reg", qor::registry::Layer::User);
  // All the values already match in the machine layer, so nothing is written and no refusal
  // arises.
  EXPECT_NO_THROW(RegisterEventSource(layered, kEntries));
  EventSourceEntries moreCategories = kEntries;
  moreCategories.categoryCount = 6;
  // A different category count needs a write to HKEY_LOCAL_MACHINE, which the user layer refuses.
  EXPECT_THROW(RegisterEventSource(layered, moreCategories), ERegisterSourceError) << "a change is a write";
}

TEST_F(Sockets, AFailingStepSaysWhichAndWhere) {
  std::ofstream(dir + "/file") << "x";
  // The registry file's folder is a regular file, so the key cannot be created.
  qor::registry::Registry blocked(dir + "/file/registry.reg");  // its folder is a file
  try {
    RegisterEventSource(blocked, kEntries);
    FAIL() << "registered";
  } catch (const ERegisterSourceError& e) {
    EXPECT_EQ(e.Code(), 9004);
    const std::string text = e.what();
    // Only the prefix is compared, because the operating system's error text follows it.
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
