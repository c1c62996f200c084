// The test program's rules: the digits its fields hold, its command line, and each messenger
// event's log line and counter.
#include <gtest/gtest.h>

#include <cerrno>

#include "messenger_test/TPostriderRules.h"

namespace qor::tpostrider {
namespace {

// ReadInteger takes plain decimal digits only: empty text, a sign, a space, a letter or any value
// above 2147483647 (the largest int32_t) gives nullopt, while leading zeros are accepted, so
// "0060" reads as 60.
TEST(FieldValues, DigitsBecomeA32BitNumberOrNothing) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  for (const Case& c : {Case{"", std::nullopt}, Case{"0", 0}, Case{"0060", 60}, Case{"2147483647", 2147483647},
                        Case{"2147483648", std::nullopt}, Case{"99999999999", std::nullopt}, Case{"12a", std::nullopt},
                        Case{" 5", std::nullopt}, Case{"-1", std::nullopt}, Case{"+1", std::nullopt}})
    EXPECT_EQ(ReadInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(FieldValues, TheTimeOutRunsFromOneToAThousandAndThePeriodFromTenMilliseconds) {
  EXPECT_FALSE(TimeoutInRange(0));
  EXPECT_TRUE(TimeoutInRange(1));
  EXPECT_TRUE(TimeoutInRange(1000));
  EXPECT_FALSE(TimeoutInRange(1001));
  EXPECT_EQ(RangeMessage(kMinTimeout, kMaxTimeout), "Please enter an integer between 1 and 1000.");
  // TimerInterval never goes below 10 ms: 0 and 9 are both raised to 10, and values from 10 up,
  // such as 1000, pass unchanged.
  EXPECT_EQ(TimerInterval(0), 10);
  EXPECT_EQ(TimerInterval(9), 10);
  EXPECT_EQ(TimerInterval(10), 10);
  EXPECT_EQ(TimerInterval(1000), 1000);
}

TEST(CommandLine, EachOptionSetsItsField) {
  // An option takes its value either from the next argument or after '='; the second --timeout 5
  // replaces the earlier 1000.
  CommandLine line = ParseCommandLine({"--local", ":7701", "--remote=pc2:7700", "--timeout", "1000", "--echo",
                                       "--message", "Cmd;cam=1", "--autosend=250", "--timeout", "5"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.options.local, ":7701");
  EXPECT_EQ(line.options.remote, "pc2:7700");
  EXPECT_EQ(line.options.timeout, 5) << "a later option overrides an earlier one";
  EXPECT_TRUE(line.options.echo);
  EXPECT_EQ(line.options.message, "Cmd;cam=1");
  EXPECT_EQ(line.options.autosendMs, 250);
  CommandLine tls = ParseCommandLine({"--tls-cert", "a.pem", "--tls-key=a.key", "--tls-ca", "ca.pem"});
  ASSERT_EQ(tls.action, CommandLine::Action::Run) << tls.error;
  EXPECT_EQ(tls.options.tlsCert + " " + tls.options.tlsKey + " " + tls.options.tlsCa, "a.pem a.key ca.pem");

  CommandLine none = ParseCommandLine({});
  EXPECT_EQ(none.action, CommandLine::Action::Run);
  // Each of these fields tests false with no arguments, so the unset state of every option is
  // empty or false rather than a default value.
  EXPECT_FALSE(none.options.local || none.options.remote || none.options.timeout || none.options.message ||
               none.options.autosendMs || none.options.echo);
  // The argument after --message is taken as its value even though it starts with "--".
  EXPECT_EQ(ParseCommandLine({"--message", "--echo"}).options.message, "--echo") << "a value may look like an option";
  EXPECT_EQ(ParseCommandLine({"--message="}).options.message, "");
  // A help request gives Help even with an unknown option after it, which on its own would make
  // the line Wrong.
  EXPECT_EQ(ParseCommandLine({"--timeout", "1", "--help", "--bogus"}).action, CommandLine::Action::Help);
  EXPECT_EQ(ParseCommandLine({"-h"}).action, CommandLine::Action::Help);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, CommandLine::Action::Version);
}

TEST(CommandLine, WrongValuesNameTheirOption) {
  struct Case {
    std::vector<std::string> args;
    const char* names;
  };
  // Each case names a substring the error must contain, quoting the value where one was given;
  // --local needs a port from 1 to 65535 and may omit the computer, --remote needs both, and the
  // three TLS files are accepted only together.
  for (const Case& c : {Case{{"--timeout", "0"}, "--timeout '0'"}, Case{{"--timeout", "1001"}, "--timeout '1001'"},
                        Case{{"--timeout", "abc"}, "--timeout"}, Case{{"--timeout="}, "--timeout ''"},
                        Case{{"--timeout"}, "--timeout needs a value"}, Case{{"--autosend", "0"}, "--autosend '0'"},
                        Case{{"--autosend", "-5"}, "--autosend"}, Case{{"--autosend", "1.5"}, "--autosend"},
                        Case{{"--local", "7700"}, "--local '7700'"}, Case{{"--local", ":0"}, "--local"},
                        Case{{"--local", ":65536"}, "--local"}, Case{{"--remote", ":7700"}, "--remote ':7700'"},
                        Case{{"--remote", "pc2"}, "--remote"}, Case{{"--echo=yes"}, "--echo takes no value"},
                        Case{{"--bogus"}, "unknown option --bogus"}, Case{{"-x"}, "unknown option -x"},
                        Case{{"stray"}, "unexpected argument 'stray'"},
                        Case{{"--tls-cert", "a.pem"}, "TLS takes all three of --tls-cert, --tls-key and --tls-ca"},
                        Case{{"--tls-key", "a.key", "--tls-ca", "ca.pem"}, "TLS takes all three"},
                        Case{{"--tls-ca="}, "--tls-ca needs a file"}}) {
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::Wrong) << c.names;
    EXPECT_NE(line.error.find(c.names), std::string::npos) << line.error;
  }
}

TEST(CannotListen, TheLineSaysWhy) {
  struct Case {
    const char* address;
    int error;
    const char* line;
  };
  // CannotListenLine picks its reason from the error number: EADDRINUSE names the port, EACCES
  // uses the system's text, and 0 splits on whether the address parses, giving the port-free
  // wording or the format hint.
  for (const Case& c :
       {Case{":7700", EADDRINUSE, "cannot listen at :7700: port 7700 is in use"},
        Case{"127.0.0.1:80", EACCES, "cannot listen at 127.0.0.1:80: Permission denied"},
        Case{"127.0.0.1:7700", 0, "cannot listen at 127.0.0.1:7700: the messenger could not open the port, which is free now"},
        Case{"no port", 0, "cannot listen at no port: not an address; write :PORT or COMPUTER:PORT with a port from 1 to 65535"}})
    EXPECT_EQ(CannotListenLine(c.address, c.error), c.line);
}

TEST(EventTally, EachEventCountsOnceWithItsLogLine) {
  EventTally tally;
  // Each event returns a LogEntry of a kind number, a source and a text, and bumps one counter;
  // the kinds here are 1 for a receive, 2 for an acknowledgement, -1 for an error and 0 for a
  // queue size.
  EXPECT_EQ(tally.Receive("127.0.0.1:7701", "Cmd;cam=1"), (LogEntry{1, "127.0.0.1:7701", "Cmd;cam=1"}));
  EXPECT_EQ(tally.MessageAck(7, 12, 3), (LogEntry{2, "OnAck", "MsQueue : 12 [ms] MsNet : 3 [ms] id = 7"}));
  // The smallest int32_t is written as -2147483647 - 1 because 2147483648 alone does not fit an
  // int; the line shows the id printed signed.
  EXPECT_EQ(tally.MessageError(-2147483647 - 1, 60001, 0),
            (LogEntry{-1, "OnError", "MsQueue : 60001 [ms] MsNet : 0 [ms] id = -2147483648"}));
  EXPECT_EQ(tally.QueueSize("pc2:7701", 21), (LogEntry{0, "pc2:7701", "OnQueueSize = 21"}));
  tally.Sent();
  tally.Sent();
  // Counters run in the order Recv, Sent, Ack, Error, QueueWarning, as the line below spells out;
  // Sent is 2 from the two Sent() calls, which count without producing a log line.
  EXPECT_EQ(tally.Get(), (Counters{1, 2, 1, 1, 1}));
  EXPECT_EQ(CountersLine(tally.Get()), "Recv=1 Sent=2 Ack=1 Error=1 QueueWarning=1");
  // Clear sets every counter back to zero, so the tally equals a default-constructed Counters.
  tally.Clear();
  EXPECT_EQ(tally.Get(), Counters{});
}

}  // namespace
}  // namespace qor::tpostrider
