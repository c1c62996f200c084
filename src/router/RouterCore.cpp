/*
 * Turns the links' packet events into messages, one assembly per assembler (In, Out, CmdInt). Each
 * packet runs PacketStart, then any mix of Command and Value calls, then PacketEnd. A finished
 * message is dispatched by assembler: In routes each pair through the lookup to the output link,
 * Out sends to the active input, and CmdInt answers the relay's own commands. Several guards run
 * before dispatch: the own-address check, the per-peer input rate, the per-packet command limit,
 * the answer allow-list and rate, and a loop guard keyed by digests of forwarded texts. Every log
 * line passes through Log, and traffic is counted only in Arrived and Sent.
 */
#include "router/RouterCore.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "messenger/PeerFilter.h"

namespace qor::router {

namespace {

// Casting to unsigned char keeps negative char values away from std::tolower, which is undefined
// for them.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// These match the levels IRouterLog expects: 1 for traffic, 0 for problems.
constexpr int32_t kTraffic = 1;
constexpr int32_t kProblem = 0;

}  // namespace

RouterCore::RouterCore(IRouterLinks& links, IRouteLookup& routes, IRouterLog& log, IRouterWindow& window)
    : links_(links), routes_(routes), log_(log), window_(window) {}

// Builds the command, then ";name=value" for each value in arrival order: "Set" with a=1 and b=2
// gives "Set;a=1;b=2". A message with no values is just the command.
std::string RouterCore::Compose(const Assembly& m) const {
  std::string text = m.command;
  for (const auto& [name, value] : m.values) text.append(";").append(name).append("=").append(value);
  return text;
}

// Clears the values and the command flag of all three assemblies. Source, peer and command text
// stay. Callers copy the assembly they need before calling this.
void RouterCore::ClearAll() {
  for (Assembly& m : assemblies_) {
    m.values.clear();
    m.hasCommand = false;
  }
}

// The match ignores case: "Command X has no routing tag" lowercases to "command x ..." and so
// counts as an answer of this relay.
bool RouterCore::IsOwnAnswer(std::string_view command) {
  const std::string word = Lower(command);
  static constexpr std::string_view kNoTag = " has no routing tag";
  return word == "unknown command" || word == "invalid command" || word == "getversionresponse" ||
         word == "showresponse" || (word.starts_with("command ") && word.ends_with(kNoTag));
}

void RouterCore::PacketStart(Assembler a, const std::string& source, const std::string& peer,
                             const std::string& identity) {
  Assembly& m = Of(a);
  m.source = source;
  m.peer = peer;
  m.identity = identity;
  m.hasCommand = false;
  m.commands = 0;
  m.dropped = 0;
  // The serial line is never taken as one of this relay's own addresses.
  m.own = source != kSerialSource && links_.IsOwnAddress(source);
  m.overLimit = false;
  // Only the TCP/IP input with a known peer is rate limited, and only when the limit is above 0.
  // SetLimit runs before each Take so that a changed option takes effect at once.
  if (a == Assembler::In && !peer.empty() && options_.maxInputPacketsPerSecond > 0) {
    inputs_.SetLimit(options_.maxInputPacketsPerSecond);
    m.overLimit = inputs_.Take(peer, Now()) != support::PerSecondLimit::Outcome::Allowed;
  }
}

void RouterCore::Command(Assembler a, std::string_view command) {
  Assembly& m = Of(a);
  if (m.own || m.overLimit) return;
  // With a limit of 64, commands 1 to 64 are taken. The 65th dispatches the held 64th and counts
  // one drop. After that no command is held, so every later command in the packet only counts a
  // drop, and its values are discarded.
  if (m.commands >= options_.maxCommandsPerPacket) {
    // The packet's last allowed command goes now; this one and the rest of the packet do not.
    if (m.hasCommand) {
      // The copy is needed because ClearAll empties the very assembly that m refers to.
      Assembly last = m;
      ClearAll();
      Dispatch(a, last, last.source);
    }
    Assembly& now = Of(a);
    now.hasCommand = false;
    ++now.dropped;
    return;
  }
  ++m.commands;
  if (m.hasCommand) {
    // A second command in one packet: the first message is complete and goes without an arrival
    // line, with the source of the packet's start.
    Assembly first = m;
    ClearAll();
    Dispatch(a, first, first.source);
  }
  Assembly& now = Of(a);
  now.command = std::string(command);
  now.hasCommand = true;
}

void RouterCore::Value(Assembler a, std::string_view name, std::string_view value) {
  Assembly& m = Of(a);
  // Values that come before the packet's first command, or after a dropped one, are discarded.
  if (m.hasCommand) m.values.emplace_back(std::string(name), std::string(value));
}

// The checks run in a fixed order: own address, then input rate, then dropped commands, then no
// command; only after them is the message dispatched.
void RouterCore::PacketEnd(Assembler a, const std::string& source) {
  Assembly& m = Of(a);
  if (m.own) {
    m.own = false;
    ClearAll();
    ++counts_.refused;
    // Said once a minute per port of ours (whatever local address or spelling it comes with), with
    // the count: a flood of forged packets is one line.
    const std::string key = Key(source);
    // The port after the last ':' is the key (the whole key if there is no ':'). Note gives a
    // nonzero count only when a line is due.
    if (const uint64_t count = ownSaid_.Note(key.substr(key.rfind(':') + 1), Now()))
      Log(kProblem, "<- " + source,
          "Ignored: the message claims to come from this relay's own address " + source + " (it would loop; " +
              std::to_string(count) + (count == 1 ? " such message" : " such messages") +
              " since the last line, said once a minute)");
    return;
  }
  if (m.overLimit) {
    const std::string peer = m.peer;
    m.overLimit = false;
    ClearAll();
    ++counts_.refused;
    // A second fence beside the circle guard: one address cannot flood the line (or a loop run at
    // full speed) whatever its texts are. Said once a minute per address, with the count.
    if (const uint64_t count = inputSaid_.Note(peer, Now()))
      Log(kProblem, "<- " + source,
          "Not routed: more than " + std::to_string(options_.maxInputPacketsPerSecond) +
              " packets a second from " + peer + " on the TCP/IP input (" + std::to_string(count) +
              (count == 1 ? " packet" : " packets") +
              " not routed since the last line, said once a minute per address; MaxInputPacketsPerSecond)");
    return;
  }
  if (m.dropped > 0) {
    ++counts_.refused;
    // This line is not throttled: it appears once for every packet that dropped commands.
    Log(kProblem, "<- " + source,
             "Dropped " + std::to_string(m.dropped) + " commands of one packet beyond the limit of " +
                 std::to_string(options_.maxCommandsPerPacket));
    m.dropped = 0;
  }
  if (!m.hasCommand) {
    ClearAll();
    return;
  }
  Assembly done = m;
  ClearAll();
  // A TLS sender is named as "identity (peer)"; any other sender by the source given to PacketEnd.
  Arrived(done.identity.empty() ? source : done.identity + " (" + done.peer + ")", Compose(done));
  // In and Out dispatch with the source of the packet's start; the command interface with this one.
  Dispatch(a, done, a == Assembler::CmdInt ? source : done.source);
}

void RouterCore::Dispatch(Assembler a, const Assembly& m, const std::string& source) {
  switch (a) {
    case Assembler::In: DispatchIn(m, source); break;
    case Assembler::Out: DispatchOut(Compose(m)); break;
    case Assembler::CmdInt: DispatchCommand(m, source); break;
  }
}

bool RouterCore::HeldBack(const std::string& message) const {
  // The whole composed text is searched, values included, without regard to case:
  // "Set;x=GetResponse" is held back too.
  return !options_.routeResponses && Lower(message).find("response") != std::string::npos;
}

void RouterCore::DispatchIn(const Assembly& m, const std::string& source) {
  const std::string message = Compose(m);
  if (HeldBack(message)) return;
  // The loop guard runs after the response filter and before any routing.
  if (CameBack(message, m.peer, source)) return;
  auto toRemote = [&] {
    links_.Send(Link::Out, message);
    const std::string remote = links_.RemoteAddress(Link::Out);
    NoteForwarded(message, remote);
    Sent(remote, message);
  };
  if (!m.values.empty()) {
    // Each pair is looked up on its own, so one message can go out once per pair. Every pair
    // without a route sends it to the remote computer again when that option is on.
    for (const auto& [name, value] : m.values) {
      if (std::optional<std::string> destination = routes_.Lookup(name + "=" + value)) {
        // The routed copy carries its destination as a "destination=...:" prefix, while the loop
        // guard notes the bare message.
        links_.Send(Link::Out, "destination=" + *destination + ":" + message);
        NoteForwarded(message, *destination);
        Sent(*destination, message);
      } else if (options_.routeWithoutInfo) {
        toRemote();
      } else {
        // A missing table entry is a problem an operator must see, once a minute per pair.
        ++counts_.noRoute;
        const std::string key = name + "=" + value;
        if (noRouteSaid_.Allow(key, Now())) Log(kProblem, "<- " + source, "No route for " + key + ": not sent");
      }
    }
    return;
  }
  const std::string noTag = "Command " + message + " has no routing tag";
  // A message without pairs goes to the remote computer when the option is on. Otherwise the
  // missing tag is logged, unthrottled.
  if (options_.routeWithoutInfo)
    toRemote();
  else
    Log(kProblem, "<- " + source, noTag);
  // The answer goes back over the link the message came in on: the serial line for kSerialSource,
  // else the TCP/IP input.
  if (options_.sendUnknownResponse && !IsOwnAnswer(m.command))
    Answer(source, source == kSerialSource ? Link::Serial : Link::TcpIn, "", noTag);
}

void RouterCore::DispatchOut(const std::string& message) {
  if (HeldBack(message)) return;
  switch (options_.input) {
    case Input::Serial:
      if (const std::string why = links_.Send(Link::Serial, message); !why.empty())
        NotSentToLine(why, message);
      else
        Sent(kSerialSource, message);
      break;
    case Input::Tcp:
      // A TCP/IP send only queues the text, and its failure comes later as an error, so the Sent
      // line is written without checking a result.
      links_.Send(Link::TcpIn, message);
      Sent(links_.RemoteAddress(Link::TcpIn), message);
      break;
    case Input::None:
      Log(kProblem, "Error", "Could not send message to PLS");
      break;
  }
}

void RouterCore::DispatchCommand(const Assembly& m, const std::string& source) {
  const std::string word = Lower(m.command);
  bool invalid = false;
  if (word == "getpositionresponse" || word == "getposition") {
    invalid = true;
  } else if (word == "getstatus") {
    Answer(source, Link::CmdInt, window_.StatusPairs(), "GetStatusResponse");
    return;
  } else if (word == "getversion") {
    Answer(source, Link::CmdInt, "Version=" + window_.VersionText(), "GetVersionResponse");
    return;
  } else if (word == "show") {
    // "Show" is taken only when it has at least one pair and every pair is named "value", in any
    // case. The last pair's value decides what happens.
    invalid = m.values.empty() || std::any_of(m.values.begin(), m.values.end(),
                                               [](const auto& pair) { return Lower(pair.first) != "value"; });
    if (!invalid) {
      const std::string value = Lower(m.values.back().second);
      if (value == "hide") {
        window_.SetVisible(false);
        Answer(source, Link::CmdInt, "Status=Hidden", "ShowResponse");
      } else if (value == "normal") {
        window_.SetVisible(true);
        Answer(source, Link::CmdInt, "Status=Visible", "ShowResponse");
      } else if (value == "status") {
        Answer(source, Link::CmdInt, window_.Visible() ? "Status=Visible" : "Status=Hidden", "ShowResponse");
      }
      return;  // any other value: nothing at all
    }
  } else {
    // Any other command word is logged. It is answered only when that option is on and the word is
    // not one of this relay's own answers.
    Log(kProblem, "<- " + source, "Unknown command");
    if (options_.sendUnknownResponse && !IsOwnAnswer(m.command)) Answer(source, Link::CmdInt, "", "Unknown command");
    return;
  }
  if (invalid) {
    Log(kProblem, "<- " + source, "Invalid command");
    if (options_.sendUnknownResponse) Answer(source, Link::CmdInt, "", "Invalid command");
  }
}

void RouterCore::Answer(const std::string& source, Link link, const std::string& pairs, const std::string& word) {
  // With pairs the text is "word;pairs", without them just the word: "ShowResponse;Status=Hidden".
  const std::string text = pairs.empty() ? word : word + ";" + pairs;
  if (source != kSerialSource) {
    // The From decides where an answer goes, and anyone may write any From: answers go only where
    // the link's allow-list lets them, and only so many a second to one address.
    const std::string key = Key(source);
    // A source off the link's allow-list gets no answer. The refusal is logged once a minute per
    // canonical address.
    if (!links_.MayAnswer(link, source)) {
      if (notAllowedSaid_.Allow(key, Now()))
        Log(kProblem, "-> " + source, "Not answered: " + source + " is not in the link's AllowedPeers");
      return;
    }
    answers_.SetLimit(options_.maxAnswersPerSecond);
    // Only the first dropped answer in a second is logged; any further drops in that second are
    // silent.
    switch (answers_.Take(key, Now())) {
      case support::PerSecondLimit::Outcome::Allowed:
        break;
      case support::PerSecondLimit::Outcome::FirstDropped:
        Log(kProblem, "-> " + source,
                 "Answers dropped: more than " + std::to_string(options_.maxAnswersPerSecond) +
                     " a second to one address (said once a second)");
        return;
      case support::PerSecondLimit::Outcome::Dropped:
        return;
    }
  }
  if (source == kSerialSource) {
    // A text the serial line refuses becomes a problem line, and the Sent line and its count are
    // skipped.
    if (const std::string why = links_.Send(Link::Serial, text); !why.empty()) return NotSentToLine(why, text);
  } else if (links_.RemoteAddress(link) != source)
    links_.Send(link, "destination=" + source + ":" + text);
  else
    links_.Send(link, text);
  Sent(source, text);
}

namespace {

// Texts may be megabytes: the loop guard keeps a digest and the length.
std::string TextDigest(const std::string& text) {
  // For example, a 10-byte text gives "<hash>/10".
  return std::to_string(std::hash<std::string>{}(text)) + "/" + std::to_string(text.size());
}

}  // namespace

void RouterCore::NoteForwarded(const std::string& text, const std::string& destination) {
  bool isNew = false;
  // Touch returns the entry for this digest, creating it if needed. Refreshing lastMs on every
  // forward restarts the loop window.
  Forwarded& f = forwarded_.Touch(TextDigest(text), isNew);
  f.lastMs = Now();
  const std::string key = Key(destination);
  const std::string host = key.substr(0, key.rfind(':'));
  // Only the host part of the canonical destination is kept. Duplicates are skipped, and at most 8
  // hosts are held per text.
  if (std::find(f.hosts.begin(), f.hosts.end(), host) == f.hosts.end() && f.hosts.size() < 8) f.hosts.push_back(host);
}

bool RouterCore::CameBack(const std::string& text, const std::string& peer, const std::string& source) {
  // A text without a real peer (from the serial line) is never taken as a loop.
  if (peer.empty()) return false;
  const std::string digest = TextDigest(text);
  Forwarded* f = forwarded_.Find(digest);
  if (!f) return false;
  // A round trip of its own: back within moments from where it went. The same text from another
  // host (the PLC's gateway repeating a command) is a new command.
  const bool roundTrip = Now() - f->lastMs <= kLoopWindowMs &&
                         std::find(f->hosts.begin(), f->hosts.end(), peer) != f->hosts.end();
  // A return from another host, or one outside the window, resets the count, so only consecutive
  // round trips add up.
  if (!roundTrip) {
    f->rounds = 0;
    return false;
  }
  // With kLoopRounds at 5, the first five round trips still go on, and the sixth is refused.
  if (++f->rounds <= kLoopRounds) return false;
  ++counts_.refused;
  if (loopSaid_.Allow(digest, Now()))
    Log(kProblem, "<- " + source,
        "Not sent on (it came back from " + peer + ", where this relay sent it, " + std::to_string(f->rounds) +
            " times in a row within " + std::to_string(kLoopWindowMs) +
            " ms each: relays wired in a circle?; said once a minute): " + text);
  return true;
}

std::string RouterCore::Key(const std::string& source) {
  std::string key = messenger::CanonicalAddress(source);
  // Falls back to the source as given when the address cannot be made canonical, so a key is never
  // empty.
  return key.empty() ? source : key;
}

void RouterCore::Log(int32_t level, const std::string& sender, const std::string& description) {
  log_.Add(level, sender, description);
}

void RouterCore::Arrived(const std::string& source, const std::string& message) {
  ++counts_.in;
  Log(kTraffic, "<- " + source, message);
}

void RouterCore::Sent(const std::string& destination, const std::string& text) {
  ++counts_.out;
  // The serial line is not a station. At most 4096 distinct addresses are kept, and later new ones
  // are not counted.
  if (destination != kSerialSource && stations_.size() < 4096) stations_.insert(destination);
  Log(kTraffic, "-> " + destination, text);
}

void RouterCore::NotSentToLine(const std::string& why, const std::string& text) {
  ++counts_.failed;
  Log(kProblem, kSerialSource, "Not sent to the line (" + why + "): " + text);
}

void RouterCore::Error(int32_t id, const std::string& text) {
  // Only the link communication id is logged; every other id is ignored here.
  if (id != kLinkCommunication) return;
  Log(kProblem, "TCP/IP communication", text);
}

}  // namespace qor::router
