// The routing rules as scripted event sequences: the packets the links deliver, in, and the sends
// and log lines they cause, out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "router/RouterCore.h"

namespace qor::router {
namespace {

using A = RouterCore::Assembler;

// One object stands in for the links, the route table, the log and the window. Every send and log
// line lands in out in the order RouterCore makes them, so a test compares the whole sequence at
// once.
struct Recorder : IRouterLinks, IRouteLookup, IRouterLog, IRouterWindow {
  std::vector<std::string> out;  // "Out: text", "Serial: text", "log 1 <- RS-232: text"
  // x=dup points at the same station as cam=1, for the case where two pairs of one packet name one
  // station.
  std::map<std::string, std::string> table{{"cam=1", "A:1"}, {"cam=2", "B:2"}, {"x=dup", "A:1"}};
  // Each link's remote station. A reply to a source equal to its link's remote station goes
  // without the "destination=" prefix, as the cases expect.
  std::map<Link, std::string> remotes{{Link::TcpIn, "plc:9"}, {Link::Out, "R:5"}, {Link::CmdInt, "C:3"}};
  bool visible = true;
  // A packet whose From is in this set is ignored with a loop warning.
  std::set<std::string> own{"127.0.0.1:3"};  // this relay's listening addresses
  // MayAnswer returns false for these addresses, so the core logs that it did not answer them
  // instead of sending.
  std::set<std::string> refused{"evil:9"};   // outside the links' allow-lists

  // Send returns this text as its failure reason, and the core logs it as "Not sent to the line"
  // and counts a failure.
  std::string lineClosed;  // why a text for the serial line does not go, when set
  std::string Send(Link link, const std::string& text) override {
    // The array is indexed by Link's integer value, so it relies on the enumerators being declared
    // in the order Serial, TcpIn, Out, CmdInt.
    static const char* names[] = {"Serial", "TcpIn", "Out", "CmdInt"};
    if (link == Link::Serial && !lineClosed.empty()) return lineClosed;
    out.push_back(std::string(names[static_cast<int>(link)]) + ": " + text);
    // An empty string tells the core that the send succeeded.
    return {};
  }
  // operator[] inserts an empty entry for a link with no remote, so such a link reports an empty
  // address.
  std::string RemoteAddress(Link link) override { return remotes[link]; }
  bool IsOwnAddress(const std::string& address) override { return own.count(address) > 0; }
  bool MayAnswer(Link, const std::string& address) override { return refused.count(address) == 0; }
  // nullopt means the key has no route, which gives the "No route for" lines.
  std::optional<std::string> Lookup(const std::string& key) override {
    auto it = table.find(key);
    return it == table.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void Add(int32_t level, const std::string& sender, const std::string& description) override {
    out.push_back("log " + std::to_string(level) + " " + sender + ": " + description);
  }
  bool Visible() override { return visible; }
  void SetVisible(bool v) override { visible = v; }
  std::string VersionText() override { return "Version 3.0"; }
};

// A packet as a link delivers it: "Cmd;cam=1" → start, command, values, end. Fields without '='
// are commands.
void Packet(RouterCore& core, A a, const std::string& source, const std::string& text, const std::string& peer = {}) {
  // The source is the From that replies go to. The peer, empty by default, is the socket's address
  // that the per-address input limit counts.
  core.PacketStart(a, source, peer);
  std::size_t start = 0;
  // With <= rather than <, an empty text still makes one pass, and its empty field is skipped, so
  // only the start and end reach the core.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    // For example, "Cmd;cam=1;x=2" gives the fields "Cmd", "cam=1" and "x=2". The last field runs
    // to the end of the text because end is npos.
    std::string field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!field.empty()) {
      std::size_t eq = field.find('=');
      // A field is split at its first '=', so "note=no RESPONSE" becomes the value "no RESPONSE"
      // for the key "note".
      if (eq == std::string::npos)
        core.Command(a, field);
      else
        core.Value(a, field.substr(0, eq), field.substr(eq + 1));
    }
    // Without this break, a text with no trailing ';' would loop again, because npos + 1 wraps
    // around to 0.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  core.PacketEnd(a, source);
}

struct Case {
  const char* name;
  RouterOptions options;
  A assembler;
  const char* source;
  const char* text;
  // Every line of r.out in order: sends as "Link: text" and log lines as "log LEVEL SENDER: text".
  std::vector<std::string> expected;
};

RouterOptions Opt(bool unknown, bool responses, bool spy, Input input = Input::Serial) {
  // The four arguments fill RouterOptions' first four members in declaration order: the reply to
  // unroutable or unknown commands, the routing of response texts, the extra copy to Out's remote
  // station, and the active input. Other members, such as maxCommandsPerPacket, keep their
  // defaults.
  return {unknown, responses, spy, input};
}

// Each case on a router of its own: its packet in, its sends and log lines out.
template <std::size_t N>
void RunCases(const Case (&cases)[N]) {
  // Each case gets a fresh Recorder and core, so rate limits, counts and once-a-minute lines do
  // not carry from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    RouterCore core(r, r, r, r);
    core.Options() = c.options;
    Packet(core, c.assembler, c.source, c.text);
    EXPECT_EQ(r.out, c.expected);
  }
}

// Arrivals are logged at level 1 with "<-", sends at level 1 with "->", and problems at level 0. A
// routed text goes to Out with "destination=HOST:" in front of it, once for each pair that has a
// route.
TEST(RouterCore, RoutesAnswersAndLogsAsTheCasesSay) {
  const Case cases[] = {
      {"routed by the table", Opt(false, false, false), A::In, "RS-232", "Cmd;cam=1",
       {"log 1 <- RS-232: Cmd;cam=1", "Out: destination=A:1:Cmd;cam=1", "log 1 -> A:1: Cmd;cam=1"}},
      {"a pair without an entry, option off: sent once, the missing entry said", Opt(false, false, false), A::In,
       "RS-232", "Cmd;cam=1;x=2",
       {"log 1 <- RS-232: Cmd;cam=1;x=2", "Out: destination=A:1:Cmd;cam=1;x=2", "log 1 -> A:1: Cmd;cam=1;x=2",
        "log 0 <- RS-232: No route for x=2: not sent"}},
      {"no pair has an entry, option off: nothing sent, each pair said", Opt(false, false, false), A::In, "plc:9",
       "Cmd;cam=9;x=2",
       {"log 1 <- plc:9: Cmd;cam=9;x=2", "log 0 <- plc:9: No route for cam=9: not sent",
        "log 0 <- plc:9: No route for x=2: not sent"}},
      {"a pair without an entry, option on: once more to the remote station", Opt(false, false, true), A::In,
       "RS-232", "Cmd;cam=1;x=2",
       {"log 1 <- RS-232: Cmd;cam=1;x=2", "Out: destination=A:1:Cmd;cam=1;x=2", "log 1 -> A:1: Cmd;cam=1;x=2",
        "Out: Cmd;cam=1;x=2", "log 1 -> R:5: Cmd;cam=1;x=2"}},
      {"two pairs to one station: sent twice", Opt(false, false, false), A::In, "RS-232", "Cmd;cam=1;x=dup",
       {"log 1 <- RS-232: Cmd;cam=1;x=dup", "Out: destination=A:1:Cmd;cam=1;x=dup", "log 1 -> A:1: Cmd;cam=1;x=dup",
        "Out: destination=A:1:Cmd;cam=1;x=dup", "log 1 -> A:1: Cmd;cam=1;x=dup"}},
      {"no pair, option off, replies on: warning and the same text back", Opt(true, false, false), A::In, "RS-232",
       "Cmd",
       {"log 1 <- RS-232: Cmd", "log 0 <- RS-232: Command Cmd has no routing tag",
        "Serial: Command Cmd has no routing tag", "log 1 -> RS-232: Command Cmd has no routing tag"}},
      {"no pair, option on, replies on: to the remote station, then the reply", Opt(true, false, true), A::In,
       "plc:9", "Cmd",
       {"log 1 <- plc:9: Cmd", "Out: Cmd", "log 1 -> R:5: Cmd", "TcpIn: Command Cmd has no routing tag",
        "log 1 -> plc:9: Command Cmd has no routing tag"}},
      {"a reply to a TCP source that is not the remote station carries the prefix", Opt(true, false, false), A::In,
       "other:7", "Cmd",
       {"log 1 <- other:7: Cmd", "log 0 <- other:7: Command Cmd has no routing tag",
        "TcpIn: destination=other:7:Command Cmd has no routing tag",
        "log 1 -> other:7: Command Cmd has no routing tag"}},
      {"two commands in one packet: the first without an arrival line", Opt(false, false, false), A::In, "RS-232",
       "A;cam=1;B;cam=2",
       {"Out: destination=A:1:A;cam=1", "log 1 -> A:1: A;cam=1", "log 1 <- RS-232: B;cam=2",
        "Out: destination=B:2:B;cam=2", "log 1 -> B:2: B;cam=2"}},
      {"values before the command are dropped", Opt(false, false, false), A::In, "RS-232", "cam=2;Cmd;cam=1",
       {"log 1 <- RS-232: Cmd;cam=1", "Out: destination=A:1:Cmd;cam=1", "log 1 -> A:1: Cmd;cam=1"}},
      {"a packet without a command is ignored", Opt(true, false, true), A::In, "RS-232", "cam=1;x=2", {}},
      {"response anywhere, any case, option off: only the arrival line", Opt(false, false, true), A::In, "RS-232",
       "Set;note=no RESPONSE;cam=1", {"log 1 <- RS-232: Set;note=no RESPONSE;cam=1"}},
      {"response with the option on is routed", Opt(false, true, false), A::In, "RS-232", "SetResponse;cam=1",
       {"log 1 <- RS-232: SetResponse;cam=1", "Out: destination=A:1:SetResponse;cam=1",
        "log 1 -> A:1: SetResponse;cam=1"}},
      {"a station's text to the serial input", Opt(false, false, false), A::Out, "A:1", "Ack;cam=1",
       {"log 1 <- A:1: Ack;cam=1", "Serial: Ack;cam=1", "log 1 -> RS-232: Ack;cam=1"}},
      {"a station's text to the TCP/IP input, unchanged", Opt(false, false, false, Input::Tcp), A::Out, "A:1",
       "Ack;cam=1", {"log 1 <- A:1: Ack;cam=1", "TcpIn: Ack;cam=1", "log 1 -> plc:9: Ack;cam=1"}},
      {"a station's text with no input active", Opt(false, false, false, Input::None), A::Out, "A:1", "Ack",
       {"log 1 <- A:1: Ack", "log 0 Error: Could not send message to PLS"}},
      {"a station's response text held back", Opt(false, false, false), A::Out, "A:1", "GetResponse",
       {"log 1 <- A:1: GetResponse"}},
      {"getversion in any case, pairs ignored", Opt(false, false, false), A::CmdInt, "s:1", "getversion;x=1",
       {"log 1 <- s:1: getversion;x=1", "CmdInt: destination=s:1:GetVersionResponse;Version=Version 3.0",
        "log 1 -> s:1: GetVersionResponse;Version=Version 3.0"}},
      {"the remote station of the command interface gets no prefix", Opt(false, false, false), A::CmdInt, "C:3",
       "GetVersion",
       {"log 1 <- C:3: GetVersion", "CmdInt: GetVersionResponse;Version=Version 3.0",
        "log 1 -> C:3: GetVersionResponse;Version=Version 3.0"}},
      {"Show;Value=hide", Opt(false, false, false), A::CmdInt, "C:3", "Show;Value=hide",
       {"log 1 <- C:3: Show;Value=hide", "CmdInt: ShowResponse;Status=Hidden", "log 1 -> C:3: ShowResponse;Status=Hidden"}},
      {"the last value counts: Show;Value=Hide;Value=Status", Opt(false, false, false), A::CmdInt, "C:3",
       "Show;Value=Hide;Value=Status",
       {"log 1 <- C:3: Show;Value=Hide;Value=Status", "CmdInt: ShowResponse;Status=Visible",
        "log 1 -> C:3: ShowResponse;Status=Visible"}},
      {"Show with another value: nothing", Opt(true, false, false), A::CmdInt, "C:3", "Show;Value=Maximize",
       {"log 1 <- C:3: Show;Value=Maximize"}},
      {"Show without pairs is invalid", Opt(true, false, false), A::CmdInt, "C:3", "Show",
       {"log 1 <- C:3: Show", "log 0 <- C:3: Invalid command", "CmdInt: Invalid command", "log 1 -> C:3: Invalid command"}},
      {"Show;Mode=Hide is invalid, replies off", Opt(false, false, false), A::CmdInt, "C:3", "Show;Mode=Hide",
       {"log 1 <- C:3: Show;Mode=Hide", "log 0 <- C:3: Invalid command"}},
      {"GetPosition is invalid", Opt(true, false, false), A::CmdInt, "C:3", "GetPosition",
       {"log 1 <- C:3: GetPosition", "log 0 <- C:3: Invalid command", "CmdInt: Invalid command",
        "log 1 -> C:3: Invalid command"}},
      {"an unknown command", Opt(true, false, false), A::CmdInt, "C:3", "Reboot",
       {"log 1 <- C:3: Reboot", "log 0 <- C:3: Unknown command", "CmdInt: Unknown command",
        "log 1 -> C:3: Unknown command"}},
  };
  // In the last two cases, the first argument being true is what makes the core send "Invalid
  // command" and "Unknown command" back on CmdInt.
  RunCases(cases);
}

TEST(RouterCore, ShowHidesAndShowsTheWindowAndOnlyId7IsLogged) {
  Recorder r;
  RouterCore core(r, r, r, r);
  Packet(core, A::CmdInt, "C:3", "Show;Value=Hide");
  EXPECT_FALSE(r.visible);
  // The key "value" is lower case here and still shows the window, so the key is matched without
  // regard to case.
  Packet(core, A::CmdInt, "C:3", "Show;value=Normal");
  EXPECT_TRUE(r.visible);
  r.out.clear();
  // Only error code 7 is logged, under the sender "TCP/IP communication"; codes 0 and 8 give no
  // line.
  core.Error(7, "Could not deliver to A:1: Cmd;cam=1");
  core.Error(0, "COM port error");
  core.Error(8, "Checksum error");
  EXPECT_EQ(r.out, std::vector<std::string>{"log 0 TCP/IP communication: Could not deliver to A:1: Cmd;cam=1"});
}

TEST(RouterCore, APacketEndEmptiesEveryAssembler) {
  // Values gathered on one input do not leak into a message of another.
  Recorder r;
  RouterCore core(r, r, r, r);
  core.Options() = Opt(false, false, false);
  // A command and a value are gathered on Out, but the packet is not ended yet.
  core.PacketStart(A::Out, "A:1");
  core.Command(A::Out, "Ack");
  core.Value(A::Out, "n", "1");
  // The In packet's end clears every assembler, including Out. Its three lines are the arrival,
  // the send and the send's log.
  Packet(core, A::In, "RS-232", "Cmd;cam=1");
  core.PacketEnd(A::Out, "A:1");  // has-command was cleared: nothing to dispatch
  EXPECT_EQ(r.out.size(), 3u);
}

// What keeps one packet from starting a loop or a flood: a From that is the relay's own address, a
// text that is one of its own answers, too many commands in a packet, answers where the allow-list
// does not reach.
TEST(RouterCore, GuardsAgainstLoopsAndFloods) {
  RouterOptions limited = Opt(true, false, false);
  // The limit counts commands, not fields. In "a;b;c;d;e;cam=1", a, b and c are handled and d and
  // e are dropped, which is said once as "Dropped 2".
  limited.maxCommandsPerPacket = 3;
  const Case cases[] = {
      {"a From of the relay's own: one line, nothing answered or routed", Opt(true, false, true), A::CmdInt,
       "127.0.0.1:3", "Foo;cam=1",
       {"log 0 <- 127.0.0.1:3: Ignored: the message claims to come from this relay's own address 127.0.0.1:3 (it "
        "would loop; 1 such message since the last line, said once a minute)"}},
      {"the same on the input", Opt(true, false, true), A::In, "127.0.0.1:3", "Cmd;cam=1",
       {"log 0 <- 127.0.0.1:3: Ignored: the message claims to come from this relay's own address 127.0.0.1:3 (it "
        "would loop; 1 such message since the last line, said once a minute)"}},
      {"its own answer on the command interface is not answered", Opt(true, false, false), A::CmdInt, "s:1",
       "Unknown command", {"log 1 <- s:1: Unknown command", "log 0 <- s:1: Unknown command"}},
      {"a response word of its own is not answered", Opt(true, false, false), A::CmdInt, "s:1", "showresponse",
       {"log 1 <- s:1: showresponse", "log 0 <- s:1: Unknown command"}},
      {"its own no-routing-tag text on the input is not answered", Opt(true, false, false), A::In, "other:7",
       "Command X has no routing tag",
       {"log 1 <- other:7: Command X has no routing tag",
        "log 0 <- other:7: Command Command X has no routing tag has no routing tag"}},
      {"commands beyond the limit are dropped with one line", limited, A::In, "RS-232", "a;b;c;d;e;cam=1",
       {"log 0 <- RS-232: Command a has no routing tag", "Serial: Command a has no routing tag",
        "log 1 -> RS-232: Command a has no routing tag", "log 0 <- RS-232: Command b has no routing tag",
        "Serial: Command b has no routing tag", "log 1 -> RS-232: Command b has no routing tag",
        "log 0 <- RS-232: Command c has no routing tag", "Serial: Command c has no routing tag",
        "log 1 -> RS-232: Command c has no routing tag",
        "log 0 <- RS-232: Dropped 2 commands of one packet beyond the limit of 3"}},
      {"no answer outside the allow-list", Opt(true, false, false), A::CmdInt, "evil:9", "GetVersion",
       {"log 1 <- evil:9: GetVersion", "log 0 -> evil:9: Not answered: evil:9 is not in the link's AllowedPeers"}},
  };
  // In the flood case, each of a, b and c has no pair, so each gets a warning and a reply on
  // Serial, the link of the RS-232 source.
  RunCases(cases);
}

TEST(RouterCore, ATextTheLineDidNotTakeIsLoggedAsNotSent) {
  Recorder r;
  r.lineClosed = "the line COM7 (/dev/ttyS6) is not open";
  RouterCore core(r, r, r, r);
  core.Options().sendUnknownResponse = true;
  core.Options().routeWithoutInfo = false;
  Packet(core, A::Out, "A:1", "Ack;cam=1");
  Packet(core, A::In, "RS-232", "Cmd");
  EXPECT_EQ(r.out, (std::vector<std::string>{
                       "log 1 <- A:1: Ack;cam=1",
                       "log 0 RS-232: Not sent to the line (the line COM7 (/dev/ttyS6) is not open): Ack;cam=1",
                       "log 1 <- RS-232: Cmd", "log 0 <- RS-232: Command Cmd has no routing tag",
                       "log 0 RS-232: Not sent to the line (the line COM7 (/dev/ttyS6) is not open): Command Cmd "
                       "has no routing tag"}));
}

TEST(RouterCore, AnswersToOneAddressAreLimitedPerSecondAndTheDropSaidOnce) {
  Recorder r;
  RouterCore core(r, r, r, r);
  int64_t now = 5000;
  // The clock is in milliseconds: now starts at 5000, and adding 1000 begins a new second for the
  // answer limit.
  core.SetClock([&] { return now; });
  auto answers = [&] {
    std::size_t n = 0;
    // An answer is a send on the command interface, that is, a line starting with "CmdInt: ".
    for (const std::string& line : r.out) n += line.rfind("CmdInt: ", 0) == 0;
    return n;
  };
  // Of 25 requests from s:1 within one second, 20 are answered and the other 5 are dropped, with a
  // single line.
  for (int i = 0; i < 25; ++i) Packet(core, A::CmdInt, "s:1", "GetVersion");
  EXPECT_EQ(answers(), 20u);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(),
                       "log 0 -> s:1: Answers dropped: more than 20 a second to one address (said once a second)"),
            1);
  Packet(core, A::CmdInt, "t:2", "GetVersion");
  EXPECT_EQ(answers(), 21u) << "another address has its own count";
  now += 1000;
  // In the new second s:1 starts from zero, so all 5 are answered: 21 + 5 = 26.
  for (int i = 0; i < 5; ++i) Packet(core, A::CmdInt, "s:1", "GetVersion");
  EXPECT_EQ(answers(), 26u) << "a new second";

  // One address however the From spells it: the limit counts what the socket reaches.
  now += 1000;
  r.out.clear();
  // These six Froms all name one host and port, written with a leading zero, spaces, a host name,
  // the short form 127.1 and a plus sign. They are brought to one address before counting, so the
  // 20-a-second limit applies to them together.
  const char* spellings[] = {"127.0.0.1:7799", "127.0.0.1:07799", "127.0.0.1:  7799", "localhost:7799", "127.1:7799",
                             "127.0.0.1:+7799"};
  for (int i = 0; i < 60; ++i) Packet(core, A::CmdInt, spellings[i % 6], "GetVersion");
  EXPECT_EQ(answers(), 20u) << "60 packets, six spellings, one address";
  EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                          [](const std::string& l) { return l.find("Answers dropped") != std::string::npos; }),
            1);
}

// A flood of packets claiming the relay's own address is one line a minute per port of ours (however
// the address is spelt), with the count; a missing route is said once a minute per pair and counted every time.
TEST(RouterCore, RepeatedProblemsAreSaidOnceAMinuteWithTheirCount) {
  Recorder r;
  // The relay's own address under three spellings, so that matching is done against each of them.
  r.own = {"127.0.0.1:3", "127.0.0.1:03", "localhost:3"};
  RouterCore core(r, r, r, r);
  core.Options() = Opt(false, false, false);
  int64_t now = 1000;
  core.SetClock([&] { return now; });
  auto lines = [&](const std::string& part) {
    return std::count_if(r.out.begin(), r.out.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  // 300 packets within one millisecond, alternating two spellings: one "Ignored" line for the
  // minute, while every packet is counted as refused.
  for (int i = 0; i < 300; ++i) Packet(core, A::In, i % 2 ? "127.0.0.1:03" : "localhost:3", "Cmd;cam=1");
  EXPECT_EQ(lines("Ignored"), 1);
  EXPECT_EQ(lines("(it would loop; 1 such message since"), 1);
  EXPECT_EQ(core.Counts().refused, 300u);
  now += 60000;
  // A minute later, the next packet gets a new line whose count covers the 299 held back plus this
  // one.
  Packet(core, A::In, "127.0.0.1:3", "Cmd;cam=1");
  EXPECT_EQ(lines("Ignored"), 2);
  EXPECT_EQ(lines("(it would loop; 300 such messages since the last line"), 1) << "the 299 held back, and this one";
  EXPECT_EQ(lines("-> "), 0) << "nothing routed or answered";

  r.out.clear();
  // Five packets with the same missing pair give one line, and a second pair gets its own line,
  // while noRoute counts all 6.
  for (int i = 0; i < 5; ++i) Packet(core, A::In, "plc:9", "Cmd;cam=9");
  Packet(core, A::In, "plc:9", "Cmd;cam=8");
  EXPECT_EQ(lines("No route for cam=9: not sent"), 1);
  EXPECT_EQ(lines("No route for cam=8: not sent"), 1) << "each pair has its own minute";
  EXPECT_EQ(core.Counts().noRoute, 6u);
  now += 60000;
  Packet(core, A::In, "plc:9", "Cmd;cam=9");
  EXPECT_EQ(lines("No route for cam=9: not sent"), 2);
  // Nothing goes to Out, because the third option is off and cam=9 and cam=8 have no route.
  EXPECT_EQ(lines("Out: "), 0);
}

// The second fence: packets from one address on the TCP/IP input past the limit in a second are not
// routed, whatever their texts or Froms, said once a minute per address with the count; another
// address, a new second and the stations' answers are not held back.
TEST(RouterCore, PacketsFromOneAddressOnTheInputAreLimitedPerSecond) {
  Recorder r;
  RouterCore core(r, r, r, r);
  core.Options() = Opt(false, false, true, Input::Tcp);
  // At most 3 packets a second are routed from one peer address on the TCP/IP input, whatever
  // their From; 0 turns the limit off.
  core.Options().maxInputPacketsPerSecond = 3;
  int64_t now = 1000;
  core.SetClock([&] { return now; });
  auto count = [&](const std::string& part) {
    return std::count_if(r.out.begin(), r.out.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  for (int i = 0; i < 10; ++i) Packet(core, A::In, "pc" + std::to_string(i) + ":1", "Cmd;cam=1", "127.0.0.2");
  EXPECT_EQ(count("Out: "), 3);
  EXPECT_EQ(count("Not routed: more than 3 packets a second from 127.0.0.2 on the TCP/IP input (1 packet "), 1);
  EXPECT_EQ(core.Counts().refused, 7u);
  Packet(core, A::In, "gw:1", "Cmd;cam=1", "127.0.0.3");
  EXPECT_EQ(count("Out: "), 4) << "another address";
  // Out's packet from the same peer is a station's answer and is not limited. It goes to TcpIn
  // because the input is Tcp.
  Packet(core, A::Out, "A:1", "Answer;cam=1", "127.0.0.2");
  EXPECT_EQ(count("TcpIn: "), 1) << "a station's answer on the output";
  now += 1000;
  // In the new second 3 of 5 are routed, bringing Out to 7. The 2 dropped are not said again
  // within the minute.
  for (int i = 0; i < 5; ++i) Packet(core, A::In, "pc:1", "Cmd;cam=1", "127.0.0.2");
  EXPECT_EQ(count("Out: "), 7) << "a new second";
  EXPECT_EQ(count("Not routed"), 1) << "once a minute";
  now += 60000;
  // A minute on, 3 more are routed and 2 dropped. The line's count is 9: 6 held back in the first
  // second, 2 in the second, and the first drop of this batch.
  for (int i = 0; i < 5; ++i) Packet(core, A::In, "pc:1", "Cmd;cam=1", "127.0.0.2");
  EXPECT_EQ(count("(9 packets not routed since the last line"), 1) << "the 8 held back, and this one";
  core.Options().maxInputPacketsPerSecond = 0;
  // With the limit off, all 50 are routed: 10 + 50 = 60.
  for (int i = 0; i < 50; ++i) Packet(core, A::In, "pc:1", "Cmd;cam=1", "127.0.0.2");
  EXPECT_EQ(count("Out: "), 60) << "0: no limit";
}

// Two relays in a circle: a text that keeps coming back from the host it was sent to, each time
// within moments, stops after a few rounds with one warning; the same text from another host (the
// PLC's gateway repeating itself), or after a pause, is a new command.
TEST(RouterCore, ATextThatKeepsComingBackFromWhereItWentStopsAfterAFewRounds) {
  Recorder r;
  r.remotes[Link::Out] = "127.0.0.1:7711";  // the other relay's input
  RouterCore core(r, r, r, r);
  // x=1 has no route, so with the third option on each accepted arrival is sent unprefixed to
  // Out's remote station.
  core.Options() = Opt(false, false, true, Input::Tcp);
  int64_t now = 1000;
  core.SetClock([&] { return now; });
  auto arrive = [&](const char* peer) {
    core.PacketStart(A::In, "127.0.0.1:7720", peer);
    core.Command(A::In, "Cmd");
    core.Value(A::In, "x", "1");
    core.PacketEnd(A::In, "127.0.0.1:7720");
    // Each arrival advances the clock by 1 ms, so all the returns fall within kLoopWindowMs of one
    // another.
    now += 1;
  };
  auto sent = [&] { return std::count(r.out.begin(), r.out.end(), "Out: Cmd;x=1"); };
  arrive("127.0.0.2");  // the command, from the PLC's gateway
  for (int i = 0; i < 20; ++i) arrive("127.0.0.1");  // back from the other relay, again and again
  // The first send plus kLoopRounds returns are sent on. The remaining 20 - kLoopRounds are
  // refused under one warning.
  EXPECT_EQ(sent(), 1 + RouterCore::kLoopRounds) << "a few rounds, then no more";
  EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                          [](const std::string& l) { return l.find("Not sent on (it came back from 127.0.0.1") != std::string::npos; }),
            1);
  EXPECT_EQ(core.Counts().refused, 20u - RouterCore::kLoopRounds);

  r.out.clear();
  // The same text from the gateway's address is not a return from the Out host, so each of the 10
  // is sent.
  for (int i = 0; i < 10; ++i) arrive("127.0.0.2");
  EXPECT_EQ(sent(), 10) << "the gateway repeating the command is heard every time";
  // After more than kLoopWindowMs with no return, a text from the Out host is taken as a new
  // command and sent once.
  now += RouterCore::kLoopWindowMs + 1;
  r.out.clear();
  arrive("127.0.0.1");
  EXPECT_EQ(sent(), 1) << "after a pause, a new command";
  r.out.clear();
  // The same text arriving on the Out assembler is a station's answer and goes to TcpIn; the loop
  // check only applies to the input.
  core.PacketStart(A::Out, "127.0.0.1:7711", "127.0.0.1");
  core.Command(A::Out, "Cmd");
  core.Value(A::Out, "x", "1");
  core.PacketEnd(A::Out, "127.0.0.1:7711");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), "TcpIn: Cmd;x=1"), 1) << "an echo on the output is an answer";
}

// Over TLS the arrival line names who proved it (the certificate) and the real address; the From
// still says where an answer goes.
TEST(RouterCore, ATlsPacketsArrivalNamesItsIdentityAndAddress) {
  Recorder r;
  RouterCore core(r, r, r, r);
  // The third argument is the peer address and the fourth the identity the certificate proved.
  // Both name the arrival, while the reply goes to the From.
  core.PacketStart(A::CmdInt, "127.0.0.1:7790", "127.0.0.7", "oven-01");
  core.Command(A::CmdInt, "GetVersion");
  core.PacketEnd(A::CmdInt, "127.0.0.1:7790");
  const std::vector<std::string> expected = {
      "log 1 <- oven-01 (127.0.0.7): GetVersion",
      "CmdInt: destination=127.0.0.1:7790:GetVersionResponse;Version=Version 3.0",
      "log 1 -> 127.0.0.1:7790: GetVersionResponse;Version=Version 3.0"};
  EXPECT_EQ(r.out, expected);
}

// The counts follow what happened, not how its line reads: a problem whose sender starts with
// "<- " or "-> " is not traffic, a link's error text (whatever its words) counts nothing here (the
// links count their own failures), and a text sent to the line is not a station.
TEST(RouterCore, CountsFollowWhatHappenedNotTheWordingOfItsLines) {
  const struct {
    const char* name;
    A assembler;
    const char* source;
    const char* text;  // a packet, or "error:TEXT" for a link's communication error
    // The expected values of RouterCounts' in, out and failed, and of core.Stations(), after the
    // one event.
    uint64_t in, out, failed, stations;
  } cases[] = {
      {"routed by the table", A::In, "RS-232", "Cmd;cam=1", 1, 1, 0, 1},
      {"no command: nothing", A::In, "RS-232", "cam=1", 0, 0, 0, 0},
      {"an unknown command, answered with a problem line", A::CmdInt, "C:3", "Frobnicate", 1, 1, 0, 1},
      {"a station's answer to the line", A::Out, "R:5", "CmdResponse;ok=1", 1, 1, 0, 0},
      {"a link error worded like a failure", A::In, "", "error:Could not deliver Cmd to 10.0.0.1:7", 0, 0, 0, 0},
      {"a link error worded like traffic", A::In, "", "error:-> A:1 Cmd;cam=1", 0, 0, 0, 0},
      {"a link error worded like an arrival", A::In, "", "error:<- plc:9 Cmd;cam=1", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Recorder r;
    RouterCore core(r, r, r, r);
    core.Options() = Opt(true, true, false);
    const std::string text = c.text;
    // The part after "error:" is passed to Error as a link error of kLinkCommunication, and it
    // counts nothing, whatever it says.
    if (text.starts_with("error:"))
      core.Error(kLinkCommunication, text.substr(6));
    else
      Packet(core, c.assembler, c.source, text);
    const RouterCounts& n = core.Counts();
    EXPECT_EQ(n.in, c.in) << c.name;
    EXPECT_EQ(n.out, c.out) << c.name;
    EXPECT_EQ(n.failed, c.failed) << c.name;
    EXPECT_EQ(core.Stations(), c.stations) << c.name << ": " << ::testing::PrintToString(r.out);
  }
  // The line closed: a failure, never an out.
  Recorder r;
  r.lineClosed = "the line is not open";
  RouterCore core(r, r, r, r);
  core.Options() = Opt(false, true, false);
  // The line refuses the send, so it counts as a failure and not as an out.
  Packet(core, A::Out, "R:5", "CmdResponse;ok=1");
  EXPECT_EQ(core.Counts().failed, 1u);
  EXPECT_EQ(core.Counts().out, 0u);
}

}  // namespace
}  // namespace qor::router
