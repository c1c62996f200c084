// The router's rules without Qt: three assemblers turn the packet events of the links into
// messages; messages from the input are routed through the routing table to stations on the output
// link, texts from the stations go back to the input, the command interface answers its own
// commands, and every step is written to the event log. It talks to the outside only through the
// small interfaces below, so the program, the tests and the benchmark drive the same rules.
//
// A packet that brings no command (only values, or nothing) is ignored: nothing is dispatched and
// nothing is logged, rather than sending the previous message again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "router/hosted/HostedEvents.h"
#include "support/Throttle.h"

namespace qor::router {

// The links the router sends through.
enum class Link { Serial, TcpIn, Out, CmdInt };

class IRouterLinks {
 public:
  virtual ~IRouterLinks() = default;
  // Empty when the text went (a TCP/IP link queues it; its failure comes later as error 7), else
  // why it did not (the serial line is not open, the text does not fit its output buffer).
  virtual std::string Send(Link link, const std::string& text) = 0;
  // The configured remote station of a TCP/IP link, as its packets name their source.
  virtual std::string RemoteAddress(Link link) = 0;
  // Whether a From a message claims is one of this relay's own listening addresses (a port of one
  // of its links on a loopback or local address): such a message can only start a loop.
  virtual bool IsOwnAddress(const std::string& /*address*/) { return false; }
  // Whether an answer may go to `address` on `link` (the link's allow-list, when it has one).
  virtual bool MayAnswer(Link /*link*/, const std::string& /*address*/) { return true; }
};

class IRouteLookup {
 public:
  virtual ~IRouteLookup() = default;
  // The destination of one name=value pair, exactly as received.
  virtual std::optional<std::string> Lookup(const std::string& key) = 0;
};

class IRouterLog {
 public:
  virtual ~IRouterLog() = default;
  // Level 1 for traffic, 0 for problems.
  virtual void Add(int32_t level, const std::string& sender, const std::string& description) = 0;
};

class IRouterWindow {
 public:
  virtual ~IRouterWindow() = default;
  virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  // The version line of the about page, read when asked.
  virtual std::string VersionText() = 0;
  // GetStatus's pairs ("Version=…;Uptime=…;…"), read when asked.
  virtual std::string StatusPairs() { return {}; }
};

// What passed since the start, for the status and the service manager.
// (What the links count themselves, refused peers and texts not delivered to stations, comes from
// their statistics.)
struct RouterCounts {
  uint64_t in = 0;       // messages that arrived (arrival lines)
  uint64_t out = 0;      // texts sent on (lines "-> …")
  uint64_t failed = 0;   // texts the serial line did not take
  uint64_t refused = 0;  // packets of the relay's own address, cut at a limit, come back in a circle
  uint64_t noRoute = 0;  // name=value pairs without a route, not sent (the option off)
};

enum class Input { None, Serial, Tcp };

struct RouterOptions {
  bool sendUnknownResponse = false;  // "Send response to unknown/invalid commands"
  bool routeResponses = false;       // "Route response messages"
  bool routeWithoutInfo = true;      // "Send messages without routing information to remote computer"
  Input input = Input::Serial;       // the active input, where texts from stations go
  int maxCommandsPerPacket = 64;     // the rest of a packet is dropped, with one line
  int maxAnswersPerSecond = 20;      // to one address; the rest dropped, said once a second
  // Packets from one address (the socket's) on the TCP/IP input in a second; the rest are not
  // routed, said once a minute per address. 0: no limit.
  int maxInputPacketsPerSecond = 1000;
};

class RouterCore {
 public:
  static constexpr const char* kSerialSource = "RS-232";

  enum class Assembler { In, Out, CmdInt };

  RouterCore(IRouterLinks& links, IRouteLookup& routes, IRouterLog& log, IRouterWindow& window);

  RouterOptions& Options() { return options_; }
  const RouterCounts& Counts() const { return counts_; }
  // The stations texts went to (addresses), at most 4096 counted.
  std::size_t Stations() const { return stations_.size(); }
  // Milliseconds of a steady clock, for the answer limit; without one every answer falls into the
  // same second.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  // Whether a text is one this relay makes as an answer ("Unknown command", "… has no routing tag",
  // the …Response words): such a text is never answered, so two relays (or one and itself) cannot
  // keep answering each other.
  static bool IsOwnAnswer(std::string_view command);

  // Two relays wired in a circle (each one's output to the other's input) would pass one text round
  // for ever: a text that comes back to the input from a host this relay sent it to, within
  // kLoopWindowMs of sending it, more than kLoopRounds times in a row, is not sent on again.
  static constexpr int64_t kLoopWindowMs = 500;
  static constexpr int kLoopRounds = 5;

  // The links' packet events. The serial input's packets name their source kSerialSource; `peer`
  // is the real (dotted) address a TCP/IP packet came from, when known, and `identity` its sender's
  // certificate identity on a TLS link: the arrival line then names both ("<- oven-01 (10.20.0.7)").
  void PacketStart(Assembler a, const std::string& source, const std::string& peer = {},
                   const std::string& identity = {});
  void Command(Assembler a, std::string_view command);
  void Value(Assembler a, std::string_view name, std::string_view value);
  void PacketEnd(Assembler a, const std::string& source);
  // Every link's OnError: Id 7 is a communication warning, the others are not the router's.
  void Error(int32_t id, const std::string& text);

 private:
  struct Assembly {
    std::string source;
    std::string peer;      // the real address it came from (TCP/IP)
    std::string identity;  // its certificate identity (TLS)
    bool own = false;        // claims one of this relay's own addresses: ignored
    bool overLimit = false;  // past its address's packets a second on the input: ignored
    int commands = 0;  // in this packet so far
    int dropped = 0;   // beyond the limit
    bool hasCommand = false;
    std::string command;
    std::vector<std::pair<std::string, std::string>> values;
  };
  Assembly& Of(Assembler a) { return assemblies_[static_cast<int>(a)]; }
  std::string Compose(const Assembly& m) const;
  void Dispatch(Assembler a, const Assembly& m, const std::string& source);
  void ClearAll();

  void DispatchIn(const Assembly& m, const std::string& source);
  void DispatchOut(const std::string& message);
  void DispatchCommand(const Assembly& m, const std::string& source);
  void Answer(const std::string& source, Link link, const std::string& pairs, const std::string& word);
  // The key limits and guards count under: the address a From reaches, however it is spelt.
  static std::string Key(const std::string& source);
  // What the loop guard remembers of a text sent on through the output link.
  struct Forwarded {
    int64_t lastMs = 0;
    std::vector<std::string> hosts;  // where it went (at most a few)
    int rounds = 0;                  // times in a row it came back from there
  };
  void NoteForwarded(const std::string& text, const std::string& destination);
  bool CameBack(const std::string& text, const std::string& peer, const std::string& source);
  bool HeldBack(const std::string& message) const;
  // A text for the serial line that did not go: a problem, never a "-> RS-232" line.
  void NotSentToLine(const std::string& why, const std::string& text);
  // Every event log line goes through Log. Traffic is counted where it is said, by what it is (a
  // message that arrived, a text sent on), never by the wording of a line: Arrived and Sent.
  void Log(int32_t level, const std::string& sender, const std::string& description);
  void Arrived(const std::string& source, const std::string& message);
  void Sent(const std::string& destination, const std::string& text);

  IRouterLinks& links_;
  IRouteLookup& routes_;
  IRouterLog& log_;
  IRouterWindow& window_;
  int64_t Now() const { return clock_ ? clock_() : 0; }

  RouterOptions options_;
  RouterCounts counts_;
  std::set<std::string> stations_;
  Assembly assemblies_[3];
  std::function<int64_t()> clock_;
  support::PerSecondLimit answers_{20};
  support::PerSecondLimit inputs_{1000};
  support::CountedOncePerInterval inputSaid_{60000};
  support::OncePerInterval notAllowedSaid_{60000};
  support::OncePerInterval noRouteSaid_{60000};
  support::CountedOncePerInterval ownSaid_{60000};
  support::detail::RecentKeys<Forwarded> forwarded_;  // by a digest of the text
  support::OncePerInterval loopSaid_{60000};
};

}  // namespace qor::router
